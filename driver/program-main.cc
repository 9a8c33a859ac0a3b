// Entry point shared by the six driver programs: each links exactly one
// language hook, which is handed to the driver core here.
#include "driver/lang-hook.h"
#include "driver/main.h"

int main(int argc, char **argv) {
  language_hook = {lang_specific_driver, lang_specific_before_link, &added_libraries};
  return run_driver(argc, argv);
}
