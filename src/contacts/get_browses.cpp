// The contact browses (being built; until then each returns at once).
#include "contacts/contacts.h"

namespace corvane::contacts {

void GET_DATE(App&) {}
void GET_NAME(App&) {}
void GET_COMP(App&) {}
void GET_USR1(App&) {}
void GET_USR2(App&) {}

}  // namespace corvane::contacts
