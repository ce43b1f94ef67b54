#pragma once
// Shared by the catalogue tests: golden file access and a filler that sets
// every field of a message to a deterministic sample value.
#include <cstdlib>
#include <string>

#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/catalogue.h"
#include "testsupport/testsupport.h"

namespace kzmsg {

inline std::string goldenDir() { return KZ_MESSAGES_GOLDEN_DIR; }

inline std::string goldenName(const KXMessageBus::CatalogueEntry& e) {
    std::string name = e.className;
    for (size_t p; (p = name.find("::")) != std::string::npos;) name.replace(p, 2, "_");
    return name;
}

inline std::string goldenPath(const KXMessageBus::CatalogueEntry& e, const char* variant) {
    return goldenDir() + "/" + goldenName(e) + "." + variant + ".json";
}

// Sample values by kind. Strings name their key; the decimal-text size
// fields get a value beyond 2^63; "id" texts get "-1" (the alert id
// 2^64-1); 64-bit integers are above 2^32.
class Filler : public KXMessageBus::fields::FieldVisitor {
public:
    void visit(const char* key, KXMessageBus::SerializableObj& field, unsigned) override {
        using namespace KXMessageBus;
        const std::string k = key;
        ++m_n;
        if (auto* s = dynamic_cast<StringValueObj*>(&field)) {
            if (k == "Duration" || k == "Size" || k == "TotalSize" || k == "BitRateBitsPerSecondKey" ||
                k == "sizeLow" || k == "sizeHigh")
                s->setValue("18446744073709551615");
            else if (k == "id")
                s->setValue("-1");
            else if (k.empty())
                s->setValue("https://cloud.example.test/media/dl?sig=a/b\"c");
            else
                s->setValue(k + " \xc3\xa9 text");
        } else if (auto* i = dynamic_cast<IntValueObj*>(&field)) {
            i->setValue(m_n % 3 == 0 ? -m_n : m_n);
        } else if (auto* i64 = dynamic_cast<Int64ValueObj*>(&field)) {
            i64->setValue(int64_t(6000000000) + m_n);
        } else if (auto* b = dynamic_cast<BoolValueObj*>(&field)) {
            b->setValue(m_n % 2 == 0);
        } else if (auto* d = dynamic_cast<FloatingPtValueObj*>(&field)) {
            d->setValue(m_n + 0.25);
        } else if (auto* sa = dynamic_cast<StringArrayValueObj*>(&field)) {
            sa->addValue("/media/" + k + "/a.mp4");
            sa->addValue("/media/" + k + "/b.mp4");
        } else if (auto* ia = dynamic_cast<IntArrayValueObj*>(&field)) {
            ia->setValue({m_n, -m_n, 0});
        } else if (auto* bin = dynamic_cast<BinaryDataValueObj*>(&field)) {
            const unsigned char bytes[] = {0x01, 0xfe, static_cast<unsigned char>(m_n)};
            bin->setBytes(bytes, 3);
        } else if (auto* rc = dynamic_cast<KXMsgReturnCode*>(&field)) {
            rc->setCode(-m_n);
            rc->setDebugMessage("failed: " + k);
            rc->setCallStack("a()\nb()");
        } else if (auto* pr = dynamic_cast<KXMsgProgress*>(&field)) {
            pr->setNumerator(m_n);
            pr->setDenominator(4);
        } else if (auto* ap = dynamic_cast<KXAlertParameters*>(&field)) {
            ap->addParameter("current_file_count", "3");
            ap->addParameter("total_file_count", "12");
            ap->addParameter("progress_bytes_total", "9000000000");
        } else if (auto* v = dynamic_cast<fields::VisitableFields*>(&field)) {
            // records once; arrays get two elements
            bool isArray = isRecordArray(field);
            v->visitFields(*this);
            if (isArray) v->visitFields(*this);
        }
    }

private:
    static bool isRecordArray(KXMessageBus::SerializableObj& field) {
        // a record array answers visitFields by appending; records and
        // embedded messages are not SerializableValueObj
        return dynamic_cast<KXMessageBus::fields::TableRecordBase*>(&field) == nullptr &&
               dynamic_cast<KXMessageBus::fields::EmbeddedMessageBase*>(&field) == nullptr;
    }
    int m_n = 0;
};

// Every header text set (priority excepted: several classes carry their own).
inline void fillHeader(KXMessageBus::KXMsgBase& m) {
    m.setId("req-42");
    m.setSender("catalogue-test");
    m.setReplyTopic("kavex/catalogue-test/response/catalogue-test_1");
    m.setVersion("1.0");
}

inline std::unique_ptr<KXMessageBus::KXMsgBase> makeFull(const KXMessageBus::CatalogueEntry& e) {
    auto m = e.make();
    fillHeader(*m);
    Filler f;
    e.visitFields(*m, f);
    return m;
}

}  // namespace kzmsg
