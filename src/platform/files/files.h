// The keyed data files: records, keys, memo text and record numbers over SQLite, with the
// run time's error codes and texts that every data-file operation leaves behind. A data file
// knows its layout only as a FileSpec (fields and keys as data); it never names a contact.
// storage_vfs.h is the seam through which tests fail writes and reads on purpose.
#pragma once

#include "platform/files/errors.h"
#include "platform/files/storage.h"
