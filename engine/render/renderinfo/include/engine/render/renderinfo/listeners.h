#pragma once
// The engine's callback objects. Whoever registers one with a play list keeps
// its own object: the play list stores the copy that copy() makes and deletes
// it when it is removed, so copy() must give an independent object.
//
// The plain kinds call a function given at construction and compare by an
// owner key (the object that registered them), so an owner can remove what it
// added with a fresh object carrying the same key. Owners with more to carry
// derive and override. Not thread-safe themselves: the play list calls them
// under the lock of the set that holds them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class GlobalCallerCallTypeBase {
public:
    virtual ~GlobalCallerCallTypeBase() = default;
    virtual void invoke() = 0;
    // True for every listener of this system.
    virtual bool isValid() const { return true; }
    // True when the two stand for the same registration.
    virtual bool compare(const GlobalCallerCallTypeBase* other) const = 0;
};

// A listener told one value (the normalised playhead as double, the playhead
// frame as uint32_t) before each call.
template <typename T>
class GlobalCallerCallTypeValueProcedure : public GlobalCallerCallTypeBase {
public:
    GlobalCallerCallTypeValueProcedure(const void* owner, std::function<void(T)> function)
        : m_owner(owner), m_function(std::move(function)) {}

    void invoke() override {
        if (m_function) m_function(m_argument);
    }
    bool compare(const GlobalCallerCallTypeBase* other) const override {
        auto* same = dynamic_cast<const GlobalCallerCallTypeValueProcedure*>(other);
        return same && same->m_owner == m_owner;
    }
    virtual void setArgument(T value) { m_argument = value; }
    virtual T getArgument() const { return m_argument; }
    // Null when no copy can be made.
    virtual GlobalCallerCallTypeValueProcedure* copy() const { return new GlobalCallerCallTypeValueProcedure(*this); }

protected:
    GlobalCallerCallTypeValueProcedure(const GlobalCallerCallTypeValueProcedure&) = default;

private:
    const void* m_owner;
    std::function<void(T)> m_function;
    T m_argument{};
};

// The double kind (normalised playhead, export progress) and the unsigned kind (playhead frame, export frames
// and final status); their copies are of their own kind.
class GlobalCallerCallType_double_Procedure : public GlobalCallerCallTypeValueProcedure<double> {
public:
    using GlobalCallerCallTypeValueProcedure<double>::GlobalCallerCallTypeValueProcedure;
    GlobalCallerCallType_double_Procedure* copy() const override { return new GlobalCallerCallType_double_Procedure(*this); }

protected:
    GlobalCallerCallType_double_Procedure(const GlobalCallerCallType_double_Procedure&) = default;
};

class GlobalCallerCallType_uint32_t_Procedure : public GlobalCallerCallTypeValueProcedure<uint32_t> {
public:
    using GlobalCallerCallTypeValueProcedure<uint32_t>::GlobalCallerCallTypeValueProcedure;
    GlobalCallerCallType_uint32_t_Procedure* copy() const override {
        return new GlobalCallerCallType_uint32_t_Procedure(*this);
    }

protected:
    GlobalCallerCallType_uint32_t_Procedure(const GlobalCallerCallType_uint32_t_Procedure&) = default;
};

// A listener without an argument (the play list changed).
class GlobalCallerCallTypeProcedure : public GlobalCallerCallTypeBase {
public:
    GlobalCallerCallTypeProcedure(const void* owner, std::function<void()> function)
        : m_owner(owner), m_function(std::move(function)) {}
    void invoke() override;
    bool compare(const GlobalCallerCallTypeBase* other) const override;
    virtual GlobalCallerCallTypeProcedure* copy() const;

protected:
    GlobalCallerCallTypeProcedure(const GlobalCallerCallTypeProcedure&) = default;

private:
    const void* m_owner;
    std::function<void()> m_function;
};

// The player controller's listeners: told the normalised playhead, and told
// that playback stopped at the end of the play list. The controller stores
// the clone each registration makes and deletes it itself.
class NormalizedPlayHeadLocation : public GlobalCallerCallTypeBase {
public:
    NormalizedPlayHeadLocation(const void* owner, std::function<void(double)> function)
        : m_owner(owner), m_function(std::move(function)) {}
    void invoke() override;
    bool compare(const GlobalCallerCallTypeBase* other) const override;
    virtual void setValue(double value) { m_value = value; }
    virtual double getValue() const { return m_value; }
    // Null when no copy can be made.
    virtual NormalizedPlayHeadLocation* clone() const;

protected:
    NormalizedPlayHeadLocation(const NormalizedPlayHeadLocation&) = default;

private:
    const void* m_owner;
    std::function<void(double)> m_function;
    double m_value = 0.0;
};

class PlaybackStoppedInternallyCallback : public GlobalCallerCallTypeBase {
public:
    PlaybackStoppedInternallyCallback(const void* owner, std::function<void()> function)
        : m_owner(owner), m_function(std::move(function)) {}
    void invoke() override;
    bool compare(const GlobalCallerCallTypeBase* other) const override;
    virtual PlaybackStoppedInternallyCallback* clone() const;

protected:
    PlaybackStoppedInternallyCallback(const PlaybackStoppedInternallyCallback&) = default;

private:
    const void* m_owner;
    std::function<void()> m_function;
};

// Told that a source file is missing: a path and a datum whose meaning the
// caller and the registered callback agree on.
class GlobalCallerSourceNotFoundCallback {
public:
    explicit GlobalCallerSourceNotFoundCallback(std::function<void(const std::string&, void*)> function)
        : m_function(std::move(function)) {}
    virtual ~GlobalCallerSourceNotFoundCallback() = default;
    virtual void invoke();
    virtual GlobalCallerSourceNotFoundCallback* copy() const;
    void setArguments(const std::string& path, void* data) {
        m_path = path;
        m_data = data;
    }

protected:
    GlobalCallerSourceNotFoundCallback(const GlobalCallerSourceNotFoundCallback&) = default;

private:
    std::function<void(const std::string&, void*)> m_function;
    std::string m_path;
    void* m_data = nullptr;
};

// Asked for a replacement of a missing source file: given its path and the
// entry's key text, it writes the new path (and an owner-defined datum).
class GlobalCallerSourceRelinkCallback {
public:
    using Function = std::function<void(const std::string& path, const std::string& guid, std::string* newPath,
                                        void* resultData)>;
    explicit GlobalCallerSourceRelinkCallback(Function function) : m_function(std::move(function)) {}
    virtual ~GlobalCallerSourceRelinkCallback() = default;
    virtual void invoke();
    virtual GlobalCallerSourceRelinkCallback* copy() const;
    void setArguments(const std::string& path, const std::string& guid, std::string* resultPath, void* resultData) {
        m_path = path;
        m_guid = guid;
        m_resultPath = resultPath;
        m_resultData = resultData;
    }

protected:
    GlobalCallerSourceRelinkCallback(const GlobalCallerSourceRelinkCallback&) = default;

private:
    Function m_function;
    std::string m_path;
    std::string m_guid;
    std::string* m_resultPath = nullptr;
    void* m_resultData = nullptr;
};
