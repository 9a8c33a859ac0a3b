// The part that the per-sink buffers of the structured outputs share: the
// builder they belong to and the owned items held back while the context
// buffers diagnostics, in report order.
#pragma once

#include <memory>
#include <vector>

#include "diagnostics/context.h"

namespace diagnostics {

template <typename Item, typename Builder> class pending_buffer : public per_sink_buffer {
public:
  explicit pending_buffer(Builder &builder) : m_builder(builder) {}
  bool is_empty() const override { return m_items.empty(); }
  // DEST must be a buffer of the same sink: the items follow its own.
  void move_into(per_sink_buffer &dest) override {
    auto &other = static_cast<pending_buffer &>(dest);
    for (std::unique_ptr<Item> &item : m_items)
      other.m_items.push_back(std::move(item));
    m_items.clear();
  }
  void clear() override { m_items.clear(); }
  void add(std::unique_ptr<Item> item) { m_items.push_back(std::move(item)); }

protected:
  Builder &m_builder;
  std::vector<std::unique_ptr<Item>> m_items;
};

} // namespace diagnostics
