// An object that is built on first use and owned from then on.
#pragma once

#include "support/alloc.h"

template <typename T>
class lazily_created {
public:
  lazily_created() = default;
  lazily_created(const lazily_created &) = delete;
  lazily_created &operator=(const lazily_created &) = delete;
  virtual ~lazily_created() { delete m_object; }

  // The held object, created by create_object on the first call.
  T &get_or_create() {
    if (m_object == nullptr) {
      m_object = create_object();
      SUPPORT_ASSERT(m_object != nullptr, "get_or_create");
    }
    return *m_object;
  }
  bool have_object_p() const { return m_object != nullptr; }

private:
  virtual T *create_object() const = 0;
  T *m_object = nullptr;
};
