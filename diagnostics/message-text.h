// One message being formatted: the translated format, its arguments and the
// error number that %m prints.
#pragma once

#include <cstdarg>

class rich_loc;

struct message_text {
  const char *format = nullptr;
  va_list *args = nullptr;
  // errno as it was when the record was built; %m prints its text.
  int saved_errno = 0;
  // The record's extra data while the record is being reported, else null.
  void **data = nullptr;
  rich_loc *richloc = nullptr;
};
