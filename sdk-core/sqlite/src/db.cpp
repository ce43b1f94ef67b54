/*
 * Builds the named, typed values that commands bind, and reads values back out of copied rows.
 */
#include "sdk-core/sqlite/db.h"

#include "sdk-core/gcore/logger.h"

KXDBParameterObj::KXDBParameterObj(std::string name, std::string textValue)
    : m_type(kKXDBText), m_name(std::move(name)), m_textValue(std::move(textValue)) {}

KXDBParameterObj::KXDBParameterObj(std::string name, int64_t integerValue)
    : m_type(kKXDBInteger), m_name(std::move(name)), m_integerValue(integerValue) {}

std::shared_ptr<KXDBParameterObj> KXDBParameterObj::Real(std::string name, double value) {
    std::shared_ptr<KXDBParameterObj> p(new KXDBParameterObj());
    p->m_type = kKXDBReal;
    p->m_name = std::move(name);
    p->m_realValue = value;
    return p;
}

std::shared_ptr<KXDBParameterObj> KXDBParameterObj::Blob(std::string name, std::vector<uint8_t> bytes) {
    std::shared_ptr<KXDBParameterObj> p(new KXDBParameterObj());
    p->m_type = kKXDBBlob;
    p->m_name = std::move(name);
    p->m_blob = std::move(bytes);
    return p;
}

std::string KXDBRowEntityObj::GetStringValue() const {
    // A type mismatch is logged and gives an empty string, which the caller cannot tell from empty
    // text by the result alone.
    if (m_type != kKXDBText) {
        KX_LOG_ERROR("%s failed getting value of type String from column %s. Error: %s\n",
                     "KXDBRowEntityObj::GetStringValue", m_name.c_str(), "value is not text");
        return std::string();
    }
    return m_text;
}

KXDBRowEntity KXDBRowObj::GetEntity(const std::string& name) const {
    // The match is exact, including case. With duplicate column names the first column wins, and
    // nullptr means there is no such column.
    for (const KXDBRowEntity& e : m_entities)
        if (e->GetName() == name) return e;
    return nullptr;
}
