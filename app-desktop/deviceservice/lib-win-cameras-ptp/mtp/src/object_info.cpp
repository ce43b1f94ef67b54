#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/object_info.h"

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "data_set_text.h"

namespace KavexMtp {

using namespace detail;

namespace {

// The thirteen numbers after StorageID and ObjectFormat, in data-set order, with
// their JSON key and dump label.
struct NumberField {
    const char* key;
    const char* label;
    uint32_t ObjectInfo::*wide;
    uint16_t ObjectInfo::*narrow;
};

const NumberField kNumbers[] = {
    {"ProtectionStatus", "Protection status = ", nullptr, &ObjectInfo::ProtectionStatus},
    {"ObjectCompressedSize", "Object compressed size = ", &ObjectInfo::ObjectCompressedSize, nullptr},
    {"ThumbFormat", "Thumb format = ", nullptr, &ObjectInfo::ThumbFormat},
    {"ThumbCompressedSize", "Thumb compressed size = ", &ObjectInfo::ThumbCompressedSize, nullptr},
    {"ThumbPixelWidth", "Thumb pixel width = ", &ObjectInfo::ThumbPixWidth, nullptr},
    {"ThumbPixelHeight", "Thumb pixel height = ", &ObjectInfo::ThumbPixHeight, nullptr},
    {"ImagePixelWidth", "Image pixel width = ", &ObjectInfo::ImagePixWidth, nullptr},
    {"ImagePixelHeight", "Image pixel height = ", &ObjectInfo::ImagePixHeight, nullptr},
    {"ImageBitDepth", "Image bit depth = ", &ObjectInfo::ImageBitDepth, nullptr},
    {"ParentObject", "Parent object = ", &ObjectInfo::ParentObject, nullptr},
    {"AssociationType", "Association type = ", nullptr, &ObjectInfo::AssociationType},
    {"AssociationDescription", "Association description = ", &ObjectInfo::AssociationDesc, nullptr},
    {"SequenceNumber", "Sequence number = ", &ObjectInfo::SequenceNumber, nullptr},
};

uint32_t valueOf(const ObjectInfo& info, const NumberField& f) { return f.wide ? info.*f.wide : info.*f.narrow; }

}  // namespace

void ObjectInfo::Reset() { *this = ObjectInfo(); }

HRESULT ObjectInfo::Parse(const uint8_t* b, uint32_t len, std::string* error) {
    return GuardedParse(error, [&] {
        uint32_t p = 0;
        StorageID = ReadUInt32(b, p, len);
        ObjectFormat = ReadUInt16(b, p, len);
        for (const NumberField& f : kNumbers) {
            if (f.wide)
                this->*f.wide = ReadUInt32(b, p, len);
            else
                this->*f.narrow = ReadUInt16(b, p, len);
        }
        Filename = ReadString(b, p, len);
        DateCreated = ReadString(b, p, len);
        DateModified = ReadString(b, p, len);
        Keywords = ReadString(b, p, len);
    });
}

HRESULT ObjectInfo::Serialize(std::vector<uint8_t>& out) const {
    out.clear();
    AppendUInt32(out, StorageID);
    AppendUInt16(out, ObjectFormat);
    for (const NumberField& f : kNumbers) {
        if (f.wide)
            AppendUInt32(out, this->*f.wide);
        else
            AppendUInt16(out, this->*f.narrow);
    }
    AppendString(out, Filename);
    AppendString(out, DateCreated);
    AppendString(out, DateModified);
    AppendString(out, Keywords);
    return S_OK;
}

void ObjectInfo::BuildJsonLines() {
    JsonLines.push_back(JsonLine("StorageID", "\"" + HexText(StorageID) + "\""));
    JsonLines.push_back(JsonLine("ObjectFormat", "\"" + HexText(ObjectFormat) + "\""));
    for (const NumberField& f : kNumbers) JsonLines.push_back(JsonLine(f.key, std::to_string(valueOf(*this, f))));
    JsonLines.push_back(JsonLine("FileName", jsonQuote(Filename)));
    JsonLines.push_back(JsonLine("DateCreated", jsonQuote(DateCreated)));
    JsonLines.push_back(JsonLine("DateModified", jsonQuote(DateModified)));
    JsonLines.push_back(JsonLine("KeyWords", jsonQuote(Keywords)));
}

void ObjectInfo::LogTextDump(CLogger& log) const {
    log.Log("\n\t *** Object Info ***");
    log.Log("Storage ID = " + HexText(StorageID));
    log.Log("Object format = " + HexText(ObjectFormat));
    for (const NumberField& f : kNumbers) log.Log(std::string(f.label) + std::to_string(valueOf(*this, f)));
    log.Log(Filename);
    log.Log(DateCreated);
    log.Log(DateModified);
    log.Log(Keywords);
    log.Log("\n\t *** End Object Info ***");
}

}  // namespace KavexMtp
