#pragma once
// Items a camera reports. A camera creates them with new and hands the pointers
// to its delegate; from then on the device service owns them. Texts are UTF-8.
#include <cstdint>
#include <string>

namespace KavexDevice {

class KXCameraItem {
public:
    virtual ~KXCameraItem() = default;
    virtual std::string GetName() const { return {}; }
    // "public.movie", "public.image", "public.data" or "public.item".
    virtual std::string GetContentType() const { return {}; }
    // The key by which the camera finds the file again.
    virtual std::string GetIdentifier() const { return {}; }
    virtual void SetCreationDate(std::string) {}
    // Local time, date and time joined by "T".
    virtual std::string GetCreationDate() const { return {}; }
    virtual bool IsFile() const { return false; }
};

class KXCameraFile : public KXCameraItem {
public:
    virtual uint64_t GetSize() const { return 0; }
    virtual void SetName(std::string) {}
    virtual void SetContentType(std::string) {}
    virtual void SetIdentifier(std::string) {}
    virtual void SetSize(uint64_t) {}
};

// The one concrete item both camera kinds create.
class KXCameraFileWin : public KXCameraFile {
public:
    std::string GetName() const override { return m_name; }
    std::string GetContentType() const override { return m_contentType; }
    std::string GetIdentifier() const override { return m_identifier; }
    void SetCreationDate(std::string date) override { m_creationDate = std::move(date); }
    std::string GetCreationDate() const override { return m_creationDate; }
    bool IsFile() const override { return true; }
    uint64_t GetSize() const override { return m_size; }
    void SetName(std::string name) override { m_name = std::move(name); }
    void SetContentType(std::string type) override { m_contentType = std::move(type); }
    void SetIdentifier(std::string id) override { m_identifier = std::move(id); }
    void SetSize(uint64_t size) override { m_size = size; }

private:
    std::string m_name;
    std::string m_identifier;
    uint64_t m_size = 0;
    std::string m_creationDate;
    std::string m_contentType;
};

}  // namespace KavexDevice
