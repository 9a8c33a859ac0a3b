// Output specifications: "SCHEME" or "SCHEME:KEY=VALUE,KEY=VALUE..." texts
// that describe one output of the diagnostics library (a text sink, a SARIF
// file or an HTML file), the handler of each scheme and its keys, and the
// spec context through which every problem in a specification is reported.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/context.h"
#include "diagnostics/outputs/html-builder.h"
#include "diagnostics/outputs/sarif-builder.h"

struct line_map_table;

namespace diagnostics::output_spec {

struct parsed_spec {
  std::string m_scheme_name;
  std::vector<std::pair<std::string, std::string>> m_kvs;
};

enum class key_handler_result : int { handled = 0, unrecognized = 1, error = 2 };

// Where a specification came from, and how its problems are reported.
class spec_context {
public:
  spec_context(const char *option_name, const char *unparsed_spec,
               const line_map_table *line_maps, source_loc location)
      : m_option_name(option_name), m_unparsed_spec(unparsed_spec), m_line_maps(line_maps),
        m_location(location) {}
  virtual ~spec_context() = default;
  virtual void report_spec_error_va(const char *gmsgid, va_list *args) = 0;
  // The base name for output files derived from the compilation, or null.
  virtual const char *get_base_file_name() const = 0;
  void report_spec_error(const char *gmsgid, ...);

  const char *m_option_name;
  const char *m_unparsed_spec;
  const line_map_table *m_line_maps;
  source_loc m_location;
};

// Reports through a diagnostics context at the option's location.
class option_spec_context : public spec_context {
public:
  option_spec_context(context &dc, const char *option_name, const char *unparsed_spec,
                      const line_map_table *line_maps, source_loc location,
                      const char *base_file_name)
      : spec_context(option_name, unparsed_spec, line_maps, location), m_context(dc),
        m_base_file_name(base_file_name) {}
  void report_spec_error_va(const char *gmsgid, va_list *args) override;
  const char *get_base_file_name() const override { return m_base_file_name; }

  context &m_context;

private:
  const char *m_base_file_name;
};

class scheme_handler {
public:
  explicit scheme_handler(std::string name) : m_scheme_name(std::move(name)) {}
  virtual ~scheme_handler() = default;
  virtual void list_keys(std::vector<const char *> &out) const = 0;
  virtual key_handler_result handle_key(spec_context &ctxt, const std::string &key,
                                        const std::string &value) = 0;
  virtual std::unique_ptr<output_sink> create_sink(spec_context &ctxt, context &dc) = 0;
  const std::string &get_scheme_name() const { return m_scheme_name; }

private:
  std::string m_scheme_name;
};

class text_handler : public scheme_handler {
public:
  text_handler() : scheme_handler("text") {}
  void list_keys(std::vector<const char *> &out) const override;
  key_handler_result handle_key(spec_context &ctxt, const std::string &key,
                                const std::string &value) override;
  std::unique_ptr<output_sink> create_sink(spec_context &ctxt, context &dc) override;

  bool m_color = false;
  bool m_show_nesting = false;
  bool m_show_locations_in_nesting = false;
  bool m_show_nesting_levels = false;
};

class sarif_handler : public scheme_handler {
public:
  sarif_handler() : scheme_handler("sarif") {}
  void list_keys(std::vector<const char *> &out) const override;
  key_handler_result handle_key(spec_context &ctxt, const std::string &key,
                                const std::string &value) override;
  std::unique_ptr<output_sink> create_sink(spec_context &ctxt, context &dc) override;

  std::unique_ptr<std::string> m_filename;
  sarif_serialization_kind m_serialization_kind = sarif_serialization_kind::json;
  sarif_generation_options m_generation_opts;
};

class html_handler : public scheme_handler {
public:
  html_handler() : scheme_handler("html") {}
  void list_keys(std::vector<const char *> &out) const override;
  key_handler_result handle_key(spec_context &ctxt, const std::string &key,
                                const std::string &value) override;
  std::unique_ptr<output_sink> create_sink(spec_context &ctxt, context &dc) override;

  std::unique_ptr<std::string> m_filename;
  html_generation_options m_html_gen_opts;
};

// The key accepted beside every scheme's own keys.
class shared_key_handler {
public:
  static void list_shared_keys(std::vector<const char *> &out);
  key_handler_result handle_shared_key(spec_context &ctxt, const std::string &key,
                                       const std::string &value);
  bool m_cfgs = false;
};

key_handler_result parse_yes_no_value(spec_context &ctxt, const std::string &key,
                                      const std::string &value, bool &out);

// Splits TEXT into the scheme name and the pairs: the scheme ends at the
// first ':', pairs are separated by ',' and a key ends at its first '='.
// Reports a missing scheme or a pair without '=' and gives false.
bool parse_spec(spec_context &ctxt, const char *text, parsed_spec &out);

// The handler for a scheme name, or null.
std::unique_ptr<scheme_handler> make_scheme_handler(const std::string &name);

// Parses TEXT, applies its keys and creates its sink: null after any problem
// (already reported). SHARED receives the shared keys.
std::unique_ptr<output_sink> make_sink_from_spec(spec_context &ctxt, context &dc,
                                                 const char *text, shared_key_handler &shared);

} // namespace diagnostics::output_spec
