// UPD_CONTACT: the contact form (being built; until then it leaves at once, writing nothing).
#include "contacts/contacts.h"

namespace corvane::contacts {

void UPD_CONTACT(App&) {}

}  // namespace corvane::contacts
