// The real USB side: libusb enumeration (descriptors and the kernel's sysfs
// texts, nothing opened) and a bulk pipe on a claimed still-image interface.
#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/usb_device_source.h"

namespace KavexMtp {

namespace {

// The USB codes of a still-image interface that speaks PTP; an interface must match all three to
// be used.
constexpr uint8_t kStillImageClass = 6, kStillImageSubclass = 1, kStillImageProtocol = 1;
constexpr uint8_t kClassOut = LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_INTERFACE | LIBUSB_ENDPOINT_OUT;
constexpr uint8_t kClassIn = LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_INTERFACE | LIBUSB_ENDPOINT_IN;

// Shared by the source and the pipes it opens, so libusb_exit runs only when the last of them is
// gone.
struct LibusbContext {
    libusb_context* ctx = nullptr;
    ~LibusbContext() {
        // libusb_exit(nullptr) would act on libusb's default context, so a null ctx is skipped.
        if (ctx) libusb_exit(ctx);
    }
};

// Endpoint addresses of the chosen alternate setting; 0 means that it has no such endpoint.
struct StillImageInterface {
    uint8_t number = 0;
    uint8_t bulkIn = 0, bulkOut = 0, interruptIn = 0;
    uint16_t packet = 0;
};

// Picks the first alternate setting that has the still-image codes and both bulk endpoints. One
// that lacks a bulk endpoint is passed over and the search goes on. *out is written only when the
// result is true.
bool findStillImageInterface(libusb_device* device, StillImageInterface* out) {
    libusb_config_descriptor* config = nullptr;
    // An unconfigured device has no active configuration, so its first one is read instead.
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return false;
    bool found = false;
    for (uint8_t i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting && !found; ++a) {
            const libusb_interface_descriptor& alt = iface.altsetting[a];
            if (alt.bInterfaceClass != kStillImageClass || alt.bInterfaceSubClass != kStillImageSubclass ||
                alt.bInterfaceProtocol != kStillImageProtocol)
                continue;
            StillImageInterface s;
            s.number = alt.bInterfaceNumber;
            for (uint8_t e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                // The low two bits of bmAttributes give the transfer type and the top bit of the
                // address the direction: 0x81 is an IN endpoint, 0x02 an OUT endpoint. The first
                // endpoint of each sort wins.
                const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
                if (type == LIBUSB_TRANSFER_TYPE_BULK && in && !s.bulkIn) {
                    s.bulkIn = ep.bEndpointAddress;
                    s.packet = ep.wMaxPacketSize;
                } else if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && !s.bulkOut) {
                    s.bulkOut = ep.bEndpointAddress;
                } else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !s.interruptIn) {
                    s.interruptIn = ep.bEndpointAddress;
                }
            }
            // The interrupt endpoint is optional: interruptIn and clearHalt cope with its address
            // being 0.
            if (s.bulkIn && s.bulkOut) {
                *out = s;
                found = true;
            }
        }
    }
    // iface, alt and ep refer into config, so it can be freed only after the loops; *out holds
    // copied values.
    libusb_free_config_descriptor(config);
    return found;
}

// The kernel's name of the device ("1-1.4"), also its folder under /sys/bus/usb/devices.
std::string busPortPathOf(libusb_device* device) {
    // USB allows a depth of 7 ports, so 8 bytes hold the longest path.
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(device));
    // A root hub has no port numbers and is named after its bus: bus 1 gives "usb1".
    if (n <= 0) return "usb" + path;
    // Only the first port is joined with a dash, the later ones with dots: bus 3 with ports 2 and
    // 1 gives "3-2.1".
    for (int i = 0; i < n; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

// String descriptors need the device opened; the kernel already read them into sysfs.
std::string sysfsText(const std::string& busPortPath, const char* attribute) {
    // A missing attribute leaves the stream failed and text empty, so a camera without a serial
    // number yields "" and no error.
    std::ifstream in("/sys/bus/usb/devices/" + busPortPath + "/" + attribute);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// Codes without a case of their own, such as LIBUSB_ERROR_IO and LIBUSB_ERROR_OVERFLOW, become
// Error.
PipeStatus statusOf(int rc) {
    switch (rc) {
        case LIBUSB_SUCCESS: return PipeStatus::Ok;
        case LIBUSB_ERROR_TIMEOUT: return PipeStatus::Timeout;
        case LIBUSB_ERROR_PIPE: return PipeStatus::Stall;
        case LIBUSB_ERROR_NO_DEVICE: return PipeStatus::NoDevice;
        default: return PipeStatus::Error;
    }
}

unsigned int millisecondsOf(BulkPipe::Timeout timeout) {
    // 0 means "no limit" to libusb; every call here has one.
    return timeout.count() <= 0 ? 1u : static_cast<unsigned int>(timeout.count());
}

// The common end of Open's failures: picks the HRESULT, adds advice for the busy and access cases,
// logs the text and copies it to *error, which may be null. Codes not tested here give E_FAIL.
HRESULT openFailure(int rc, const std::string& what, std::string* error) {
    HRESULT hr = E_FAIL;
    std::string text = what + ": " + libusb_error_name(rc);
    if (rc == LIBUSB_ERROR_BUSY) {
        hr = E_DEVICE_BUSY;
        text += " (another program holds the camera, a file manager's camera mount for example)";
    } else if (rc == LIBUSB_ERROR_ACCESS) {
        hr = E_ACCESSDENIED;
        text += " (no access to the camera: install the udev rule of the device service)";
    } else if (rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_NOT_FOUND) {
        // Open passes LIBUSB_ERROR_NOT_FOUND for a device without a still-image interface, so that
        // counts as no camera too.
        hr = E_NO_DEVICE;
    }
    CLogger::GetInstance()->Log(text, hr);
    if (error) *error = text;
    return hr;
}

// Owns the handle, which must arrive open and with its interface claimed, as
// LibusbDeviceSource::Open leaves it.
class LibusbBulkPipe : public BulkPipe {
public:
    LibusbBulkPipe(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle, StillImageInterface iface)
        : m_context(std::move(context)), m_handle(handle), m_iface(iface) {}
    ~LibusbBulkPipe() override {
        // Releasing needs the open handle, so it comes before the close. m_context is destroyed
        // after this body, so the libusb context still exists for both calls.
        libusb_release_interface(m_handle, m_iface.number);
        libusb_close(m_handle);
    }

    // 512, the bulk packet size of high-speed USB, is used when the descriptor gave 0.
    size_t maxPacketSize() const override { return m_iface.packet ? m_iface.packet : 512; }

    PipeStatus bulkOut(const uint8_t* data, size_t length, Timeout timeout) override {
        int sent = 0;
        // libusb takes one non-const pointer for both directions; an OUT transfer only reads
        // through it, which allows the const_cast.
        return statusOf(libusb_bulk_transfer(m_handle, m_iface.bulkOut, const_cast<uint8_t*>(data),
                                             static_cast<int>(length), &sent, millisecondsOf(timeout)));
    }

    PipeStatus bulkIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) override {
        int got = 0;
        // libusb can have moved some bytes before a timeout or an error, so *received is set
        // whatever rc is.
        const int rc = libusb_bulk_transfer(m_handle, m_iface.bulkIn, buffer, static_cast<int>(capacity), &got,
                                            millisecondsOf(timeout));
        *received = got > 0 ? static_cast<size_t>(got) : 0;
        return statusOf(rc);
    }

    PipeStatus interruptIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) override {
        *received = 0;
        // Without an interrupt endpoint the answer is that of a silent one, given at once, so
        // callers that poll for events need no special case.
        if (!m_iface.interruptIn) return PipeStatus::Timeout;
        int got = 0;
        const int rc = libusb_interrupt_transfer(m_handle, m_iface.interruptIn, buffer, static_cast<int>(capacity),
                                                 &got, millisecondsOf(timeout));
        *received = got > 0 ? static_cast<size_t>(got) : 0;
        return statusOf(rc);
    }

    PipeStatus cancelRequest(uint32_t transactionId, Timeout timeout) override {
        // After the code come the four bytes of the transaction id, lowest first: 0x12345678 goes
        // out as 78 56 34 12.
        uint8_t data[6] = {0x01, 0x40,  // the cancellation code 0x4001
                           static_cast<uint8_t>(transactionId), static_cast<uint8_t>(transactionId >> 8),
                           static_cast<uint8_t>(transactionId >> 16), static_cast<uint8_t>(transactionId >> 24)};
        return control(kClassOut, 0x64, data, sizeof data, timeout);
    }

    // The request has no data stage, hence the null buffer and the length 0.
    PipeStatus deviceReset(Timeout timeout) override { return control(kClassOut, 0x66, nullptr, 0, timeout); }

    PipeStatus getDeviceStatus(uint16_t* code, Timeout timeout) override {
        uint8_t data[32] = {};
        const int rc = libusb_control_transfer(m_handle, kClassIn, 0x67, 0, m_iface.number, data, sizeof data,
                                               millisecondsOf(timeout));
        if (rc < 0) return statusOf(rc);
        // The code sits in bytes 2 and 3, low byte first, so a shorter reply has none. Bytes 01 20
        // there give 0x2001. *code is written only when the result is Ok.
        if (rc < 4) return PipeStatus::Error;
        *code = static_cast<uint16_t>(data[2] | (data[3] << 8));
        return PipeStatus::Ok;
    }

    // An endpoint the camera lacks has address 0 and nothing to clear, so the answer is Ok.
    // libusb_clear_halt takes no timeout, so that parameter goes unused.
    PipeStatus clearHalt(PipeEndpoint endpoint, Timeout) override {
        const uint8_t address = endpoint == PipeEndpoint::BulkIn    ? m_iface.bulkIn
                                : endpoint == PipeEndpoint::BulkOut ? m_iface.bulkOut
                                                                    : m_iface.interruptIn;
        return address ? statusOf(libusb_clear_halt(m_handle, address)) : PipeStatus::Ok;
    }

private:
    PipeStatus control(uint8_t type, uint8_t request, uint8_t* data, uint16_t length, Timeout timeout) {
        const int rc =
            libusb_control_transfer(m_handle, type, request, 0, m_iface.number, data, length, millisecondsOf(timeout));
        // A successful control transfer returns its byte count. Only negative values may go to
        // statusOf, which would take a count of 6 for an Error.
        return rc < 0 ? statusOf(rc) : PipeStatus::Ok;
    }

    std::shared_ptr<LibusbContext> m_context;  // outlives the handle
    libusb_device_handle* m_handle;
    StillImageInterface m_iface;
};

// Keeps no device between calls: Open walks the bus again and finds the camera by the ids and port
// path that Enumerate reported.
class LibusbDeviceSource : public UsbDeviceSource {
public:
    explicit LibusbDeviceSource(std::shared_ptr<LibusbContext> context) : m_context(std::move(context)) {}

    // Lists the devices with a usable still-image interface. *devices is emptied first, so it is
    // empty after a failure.
    HRESULT Enumerate(std::vector<UsbDeviceEntry>* devices, std::string* error) override {
        devices->clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context->ctx, &list);
        if (count < 0) {
            if (error) *error = std::string("libusb_get_device_list: ") + libusb_error_name(static_cast<int>(count));
            return E_FAIL;
        }
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor d{};
            StillImageInterface iface;
            // A device whose descriptors cannot be read is skipped like one that is no camera, so
            // it does not fail the whole listing.
            if (libusb_get_device_descriptor(list[i], &d) != 0 || !findStillImageInterface(list[i], &iface)) continue;
            UsbDeviceEntry e;
            e.vendorId = d.idVendor;
            e.productId = d.idProduct;
            e.bus = libusb_get_bus_number(list[i]);
            // The sysfs look-ups below need the port path, and the id needs the serial number and
            // the path, so this order matters.
            e.busPortPath = busPortPathOf(list[i]);
            e.manufacturer = sysfsText(e.busPortPath, "manufacturer");
            e.product = sysfsText(e.busPortPath, "product");
            e.serial = sysfsText(e.busPortPath, "serial");
            e.interfaceNumber = iface.number;
            e.id = MakeUsbDeviceId(e.vendorId, e.productId, e.serial, e.busPortPath);
            devices->push_back(std::move(e));
        }
        // The 1 also drops the list's reference to each device; the entries hold only copied
        // values.
        libusb_free_device_list(list, 1);
        return S_OK;
    }

    // *pipe is set only on success; a failure before that point leaves no handle open and no
    // device reference held.
    HRESULT Open(const UsbDeviceEntry& wanted, std::unique_ptr<BulkPipe>* pipe, std::string* error) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(m_context->ctx, &list);
        if (count < 0) return openFailure(static_cast<int>(count), "Unable to list USB devices", error);
        libusb_device* device = nullptr;
        for (ssize_t i = 0; i < count && !device; ++i) {
            libusb_device_descriptor d{};
            // The port path alone is not enough: another device may have been plugged into the
            // same port since the listing.
            if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == wanted.vendorId &&
                d.idProduct == wanted.productId && busPortPathOf(list[i]) == wanted.busPortPath)
                device = libusb_ref_device(list[i]);
        }
        // The extra reference taken on the match keeps device valid once the list drops its own.
        libusb_free_device_list(list, 1);
        if (!device) return openFailure(LIBUSB_ERROR_NO_DEVICE, "The camera " + wanted.id + " is gone", error);

        StillImageInterface iface;
        const bool haveInterface = findStillImageInterface(device, &iface);
        libusb_device_handle* handle = nullptr;
        const int rc = haveInterface ? libusb_open(device, &handle) : LIBUSB_ERROR_NOT_FOUND;
        // An open handle holds its own reference to the device, so this one can go whether or not
        // the open worked.
        libusb_unref_device(device);
        if (rc != 0) return openFailure(rc, "Unable to open the camera " + wanted.id, error);
        // Still-image interfaces rarely have a kernel driver; one that does is let go.
        if (libusb_kernel_driver_active(handle, iface.number) == 1) libusb_detach_kernel_driver(handle, iface.number);
        // The claim comes after the detach because an interface bound to a kernel driver is
        // reported as busy.
        const int claim = libusb_claim_interface(handle, iface.number);
        if (claim != 0) {
            // No LibusbBulkPipe owns the handle yet, so it is closed by hand.
            libusb_close(handle);
            return openFailure(claim, "Unable to claim the still-image interface of " + wanted.id, error);
        }
        *pipe = std::make_unique<LibusbBulkPipe>(m_context, handle, iface);
        return S_OK;
    }

private:
    std::mutex m_mutex;  // serialises the device-list walks
    std::shared_ptr<LibusbContext> m_context;
};

// Other characters, '#' and blanks among them, would blur the parts of the id. The cast is needed
// because isalnum is undefined for negative char values.
bool allowedInSerial(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

}  // namespace

// Vendor 0x1234, product 0xAB01 and serial "SN7" give "usb#vid_1234&pid_ab01#sn7". An empty
// serial, or one with a character that allowedInSerial refuses, is replaced by the port path, as
// in "usb#vid_1234&pid_ab01#1-1.4"; such an id changes when the camera moves to another port.
std::string MakeUsbDeviceId(uint16_t vendorId, uint16_t productId, const std::string& serial,
                            const std::string& busPortPath) {
    const bool serialUsable = !serial.empty() && std::all_of(serial.begin(), serial.end(), allowedInSerial);
    char head[32];
    std::snprintf(head, sizeof head, "usb#vid_%04x&pid_%04x#", vendorId, productId);
    std::string id = head + (serialUsable ? serial : busPortPath);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    return id;
}

// Returns null when libusb cannot start, with the reason in *error if that is given.
std::shared_ptr<UsbDeviceSource> MakeLibusbDeviceSource(std::string* error) {
    auto context = std::make_shared<LibusbContext>();
    const int rc = libusb_init(&context->ctx);
    if (rc != 0) {
        // The destructor of LibusbContext must not exit a context that never started.
        context->ctx = nullptr;
        if (error) *error = std::string("libusb_init: ") + libusb_error_name(rc);
        return nullptr;
    }
    return std::make_shared<LibusbDeviceSource>(std::move(context));
}

}  // namespace KavexMtp
