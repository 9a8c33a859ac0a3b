// Fuzzes output-specification texts: the split into scheme and pairs, every
// handler's keys and values, the shared key, the messages of the problems
// (formatted for real, quoted lists included) and the text sink's creation.
// Sinks that would create files are not made.

#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics/format.h"
#include "diagnostics/outputs/output-spec.h"
#include "diagnostics/pretty-print.h"

namespace {

namespace spec = diagnostics::output_spec;

class printing_spec_context : public spec::spec_context {
public:
  explicit printing_spec_context(const char *text)
      : spec_context("-fdiagnostics-add-output=", text, nullptr, UNKNOWN_LOCATION) {}
  void report_spec_error_va(const char *gmsgid, va_list *args) override {
    message_text message;
    message.format = gmsgid;
    message.args = args;
    pp_format_message(&m_printer, &message);
    pp_output_formatted_text(&m_printer, nullptr);
    pp_discard_text(&m_printer);
  }
  const char *get_base_file_name() const override { return nullptr; }

private:
  pretty_printer m_printer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static diagnostics::context *dc = [] {
    auto *context = new diagnostics::context();
    context->initialize();
    return context;
  }();
  std::string text(reinterpret_cast<const char *>(data), size);
  printing_spec_context ctxt(text.c_str());
  spec::parsed_spec parsed;
  if (!spec::parse_spec(ctxt, text.c_str(), parsed))
    return 0;
  std::unique_ptr<spec::scheme_handler> handler = spec::make_scheme_handler(parsed.m_scheme_name);
  if (!handler)
    return 0;
  spec::shared_key_handler shared;
  for (const auto &[key, value] : parsed.m_kvs)
    if (handler->handle_key(ctxt, key, value) == spec::key_handler_result::unrecognized)
      shared.handle_shared_key(ctxt, key, value);
  if (parsed.m_scheme_name == "text")
    handler->create_sink(ctxt, *dc);
  return 0;
}
