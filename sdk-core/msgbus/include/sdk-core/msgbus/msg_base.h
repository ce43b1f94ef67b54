#pragma once
// Message base of every bus message and its wire text: the header members
// "msgGUID", "id", "sender", "replyTopic", "version", "priority" (in that
// order), then the subclass's fields, printed in the formatted layout and sent
// with one trailing NUL. Not thread-safe: one thread uses a message at a time.
#include <string>
#include <vector>

#include "sdk-core/msgbus/json.h"
#include "sdk-core/msgbus/serializable.h"

namespace KXMessageBus {

class KXSerializableObj {
public:
    virtual ~KXSerializableObj() = default;
    // The formatted JSON text (no NUL of its own); empty when printing fails.
    virtual std::string serialize() const;
    // Parses up to the first NUL; false for text that does not parse, a top
    // level that is not an object, or what readJSON refuses.
    virtual bool deserialize(std::string text);
    virtual void writeJSON(JsonItem* object) const {}
    virtual bool readJSON(const JsonItem* object) { return true; }
};

class KXMsgBase : public KXSerializableObj {
public:
    KXMsgBase() = default;
    KXMsgBase(const KXMsgBase&) = default;
    KXMsgBase& operator=(const KXMsgBase&) = default;

    void writeJSON(JsonItem* object) const override;
    // Reads the header; refuses a "msgGUID" that is not exactly getMsgGUID()
    // (header values read so far stay); then reads the fields.
    bool readJSON(const JsonItem* object) override;

    virtual std::string getMsgGUID() const = 0;
    virtual std::string getDefaultTopic() const = 0;
    virtual std::string getReplyTopic() const { return m_replyTopic.getValue(); }
    virtual void setReplyTopic(std::string topic) { m_replyTopic.setValue(std::move(topic)); }
    virtual std::string getVersion() const { return m_version.getValue(); }
    virtual void setVersion(std::string version) { m_version.setValue(std::move(version)); }
    virtual int getPriority() const { return m_priority.getValue(); }
    virtual void setPriority(int priority) { m_priority.setValue(priority); }

    // Subclass fields. The defaults write and read messageFields() in order.
    virtual void writeFields(JsonItem* object) const;
    virtual void readFields(const JsonItem* object);

    void setSender(std::string sender) { m_sender.setValue(std::move(sender)); }
    std::string getSender() const { return m_sender.getValue(); }
    void setId(std::string id) { m_id.setValue(std::move(id)); }
    std::string getId() const { return m_id.getValue(); }

protected:
    // The subclass's value objects in wire order (pointers to its own members).
    virtual std::vector<SerializableObj*> messageFields() { return {}; }

private:
    StringValueObj m_sender{"sender"};
    RequestIdValueObj m_id{"id"};
    StringValueObj m_replyTopic{"replyTopic"};
    StringValueObj m_version{"version"};
    IntValueObj m_priority{"priority"};
};

// A reply: published on the topic its request named; that topic is not serialised.
class KXMsgReplyBase : public KXMsgBase {
public:
    std::string getDefaultTopic() const override { return m_replyTopicOut; }
    virtual void setDefaultTopic(std::string topic) { m_replyTopicOut = std::move(topic); }

private:
    std::string m_replyTopicOut;
};

// The outcome record "ReturnCode": set when any of its values is set.
class KXMsgReturnCode : public SerializableObj {
public:
    explicit KXMsgReturnCode(std::string key = "ReturnCode") : SerializableObj(std::move(key)) {}

    bool isSet() const override { return anyFieldSet({&m_code, &m_debugMessage, &m_callStack}); }
    void writeValue(JsonItem* parent) const override {
        writeRecordFields(parent, getKey(), {&m_code, &m_debugMessage, &m_callStack});
    }
    void readValue(const JsonItem* item) override { readRecordFields(item, {&m_code, &m_debugMessage, &m_callStack}); }

    int getCode() const { return m_code.getValue(); }
    void setCode(int code) { m_code.setValue(code); }
    std::string getDebugMessage() const { return m_debugMessage.getValue(); }
    void setDebugMessage(std::string text) { m_debugMessage.setValue(std::move(text)); }
    std::string getCallStack() const { return m_callStack.getValue(); }
    void setCallStack(std::string text) { m_callStack.setValue(std::move(text)); }

private:
    IntValueObj m_code{"Code"};
    StringValueObj m_debugMessage{"DebugMessage"};
    StringValueObj m_callStack{"CallStack"};
};

// A work fraction; written only when "numerator" is set ("denominator" starts at 1).
class KXMsgProgress : public SerializableObj {
public:
    explicit KXMsgProgress(std::string key = "progress") : SerializableObj(std::move(key)) {
        m_denominator.setValue(1.0);
    }

    bool isSet() const override { return m_numerator.isSet(); }
    void writeValue(JsonItem* parent) const override {
        writeRecordFields(parent, getKey(), {&m_numerator, &m_denominator});
    }
    void readValue(const JsonItem* item) override { readRecordFields(item, {&m_numerator, &m_denominator}); }

    double getNumerator() const { return m_numerator.getValue(); }
    void setNumerator(double v) { m_numerator.setValue(v); }
    double getDenominator() const { return m_denominator.getValue(); }
    void setDenominator(double v) { m_denominator.setValue(v); }

private:
    FloatingPtValueObj m_numerator{"numerator"};
    FloatingPtValueObj m_denominator{"denominator"};
};

// Lets a record travel as a text of its own: the text holds one member (the
// record's key) and reading looks the fields up at the top level.
template <typename Record>
class KXSerializableRecord : public Record, public KXSerializableObj {
public:
    using Record::Record;
    void writeJSON(JsonItem* object) const override { this->writeValue(object); }
    bool readJSON(const JsonItem* object) override {
        this->readValue(object);
        return true;
    }
};

}  // namespace KXMessageBus
