/*
 * Pairs a GUID value with a valid flag; text that does not parse clears the flag, and toString
 * then gives an empty string.
 */
#include "engine/entries/guid.h"

TRMediaPlayerGUID::TRMediaPlayerGUID() : m_value(generateGuidValue()), m_valid(true) {}

TRMediaPlayerGUID::TRMediaPlayerGUID(const std::string& text) { m_valid = guidValueFromText(text, &m_value); }

TRMediaPlayerGUID TRMediaPlayerGUID::null() { return TRMediaPlayerGUID(TRGuidValue{}, true); }

std::string TRMediaPlayerGUID::toString() const { return m_valid ? guidValueToText(m_value) : std::string(); }
