/*
 * Wraps listener calls as objects that store a function with its arguments, so a call can be kept,
 * duplicated and made later through invoke. An invoke hands the stored members to the function and
 * does nothing when no function is set. The types with a compare match another call by dynamic
 * type and owner.
 */
#include "engine/render/renderinfo/listeners.h"

#include <new>

void GlobalCallerCallTypeProcedure::invoke() {
    if (m_function) m_function();
}

// m_function takes no part: two calls of one owner match even with different functions. The cast
// yields null for another type or a null other, and both count as unequal.
bool GlobalCallerCallTypeProcedure::compare(const GlobalCallerCallTypeBase* other) const {
    auto* same = dynamic_cast<const GlobalCallerCallTypeProcedure*>(other);
    return same && same->m_owner == m_owner;
}

// The result is a raw pointer the caller must delete, or null when memory runs out.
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

void NormalizedPlayHeadLocation::invoke() {
    if (m_function) m_function(m_value);
}

// m_value is ignored, so two calls of one owner match even when they would report different
// values.
bool NormalizedPlayHeadLocation::compare(const GlobalCallerCallTypeBase* other) const {
    auto* same = dynamic_cast<const NormalizedPlayHeadLocation*>(other);
    return same && same->m_owner == m_owner;
}

NormalizedPlayHeadLocation* NormalizedPlayHeadLocation::clone() const {
    return new (std::nothrow) NormalizedPlayHeadLocation(*this);
}

void PlaybackStoppedInternallyCallback::invoke() {
    if (m_function) m_function();
}

bool PlaybackStoppedInternallyCallback::compare(const GlobalCallerCallTypeBase* other) const {
    auto* same = dynamic_cast<const PlaybackStoppedInternallyCallback*>(other);
    return same && same->m_owner == m_owner;
}

PlaybackStoppedInternallyCallback* PlaybackStoppedInternallyCallback::clone() const {
    return new (std::nothrow) PlaybackStoppedInternallyCallback(*this);
}
