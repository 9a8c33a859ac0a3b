// Translation of message texts through the message catalogue that the
// program's start-up selected.
#pragma once

#include <libintl.h>

inline const char *translate(const char *msgid) { return gettext(msgid); }
inline const char *translate_plural(const char *singular, const char *plural,
                                    unsigned long count) {
  return ngettext(singular, plural, count);
}
