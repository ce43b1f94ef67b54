#pragma once
// Getters and setters of one field under the object's m_lock.
#include "sdk-core/gcore/thread.h"

#define KX_LOCKED_GET(Class, Type, name, member) \
    Type Class::name() const {                   \
        gcore::AutoLock lock(m_lock);            \
        return member;                           \
    }
#define KX_LOCKED_SET(Class, Type, name, member) \
    void Class::name(Type value) {               \
        gcore::AutoLock lock(m_lock);            \
        member = value;                          \
    }
