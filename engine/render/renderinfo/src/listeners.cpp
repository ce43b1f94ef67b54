#include "engine/render/renderinfo/listeners.h"

#include <new>

void GlobalCallerCallTypeProcedure::invoke() {
    if (m_function) m_function();
}

bool GlobalCallerCallTypeProcedure::compare(const GlobalCallerCallTypeBase* other) const {
    auto* same = dynamic_cast<const GlobalCallerCallTypeProcedure*>(other);
    return same && same->m_owner == m_owner;
}

GlobalCallerCallTypeProcedure* GlobalCallerCallTypeProcedure::copy() const {
    return new (std::nothrow) GlobalCallerCallTypeProcedure(*this);
}

void GlobalCallerSourceNotFoundCallback::invoke() {
    if (m_function) m_function(m_path, m_data);
}

GlobalCallerSourceNotFoundCallback* GlobalCallerSourceNotFoundCallback::copy() const {
    return new (std::nothrow) GlobalCallerSourceNotFoundCallback(*this);
}

void GlobalCallerSourceRelinkCallback::invoke() {
    if (m_function) m_function(m_path, m_guid, m_resultPath, m_resultData);
}

GlobalCallerSourceRelinkCallback* GlobalCallerSourceRelinkCallback::copy() const {
    return new (std::nothrow) GlobalCallerSourceRelinkCallback(*this);
}
