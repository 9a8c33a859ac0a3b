// Directed graphs that diagnostics carry (control-flow graphs, state graphs
// ...): nodes that nest, edges between them, and JSON property bags with the
// typed facts of diagnostics/graphs/property-keys.h.  Producers build them; the
// writers read them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/logical-locations.h"
#include "formats/json.h"

namespace diagnostics::digraphs {

class object {
public:
  const json::object *get_property_bag() const { return m_property_bag.get(); }
  json::object &ensure_property_bag() {
    if (!m_property_bag)
      m_property_bag = json::make_json_object();
    return *m_property_bag;
  }

private:
  std::unique_ptr<json::object> m_property_bag;
};

class node : public object {
public:
  explicit node(std::string id) : m_id(std::move(id)) {}
  const std::string &get_id() const { return m_id; }
  const std::optional<std::string> &get_label() const { return m_label; }
  void set_label(std::string label) { m_label = std::move(label); }
  size_t get_num_children() const { return m_children.size(); }
  const node &get_child(size_t i) const { return *m_children[i]; }
  node &add_child(std::unique_ptr<node> child) {
    m_children.push_back(std::move(child));
    return *m_children.back();
  }
  // Debugging aid: the node's SARIF form, its children in it, without what
  // only a log's builder adds (labels, locations), as indented JSON on
  // standard error.
  void dump() const;
  source_loc m_physical_loc = UNKNOWN_LOCATION;
  logical_locations::key m_logical_loc = nullptr;

private:
  std::string m_id;
  std::optional<std::string> m_label;
  std::vector<std::unique_ptr<node>> m_children;
};

class edge : public object {
public:
  edge(std::string id, const node &src, const node &dst)
      : m_id(std::move(id)), m_src(src), m_dst(dst) {}
  const std::string &get_id() const { return m_id; }
  const std::optional<std::string> &get_label() const { return m_label; }
  void set_label(std::string label) { m_label = std::move(label); }
  const node &get_src() const { return m_src; }
  const node &get_dst() const { return m_dst; }
  // Debugging aid: the edge's SARIF form, without its label (which only a
  // log's builder adds), as indented JSON on standard error.
  void dump() const;

private:
  std::string m_id;
  std::optional<std::string> m_label;
  const node &m_src;
  const node &m_dst;
};

class digraph : public object {
public:
  const std::optional<std::string> &get_description() const { return m_description; }
  void set_description(std::string text) { m_description = std::move(text); }
  size_t get_num_nodes() const { return m_nodes.size(); }
  const node &get_node(size_t i) const { return *m_nodes[i]; }
  size_t get_num_edges() const { return m_edges.size(); }
  const edge &get_edge(size_t i) const { return *m_edges[i]; }
  // The index of nodes by id, in ascending id order.
  const std::map<std::string, const node *> &get_node_index() const { return m_index; }

  node &add_node(std::unique_ptr<node> n) {
    m_nodes.push_back(std::move(n));
    return *m_nodes.back();
  }
  // Nodes are found by id only once indexed; a producer indexes every node
  // it wants edges and look-ups to see, children included.
  void index_node(const node &n) { m_index[n.get_id()] = &n; }
  edge &add_edge(std::unique_ptr<edge> e) {
    m_edges.push_back(std::move(e));
    return *m_edges.back();
  }
  // Debugging aid: the graph's SARIF form without what only a log's
  // builder adds (description, labels, locations), as indented JSON on
  // standard error.
  void dump() const;

private:
  std::optional<std::string> m_description;
  std::map<std::string, const node *> m_index;
  std::vector<std::unique_ptr<node>> m_nodes;
  std::vector<std::unique_ptr<edge>> m_edges;
};

// 1 plus the greatest depth of the children (1 for a leaf).
int node_depth(const node &n);

} // namespace diagnostics::digraphs
