// Every class of the catalogue against its golden wire texts: a fresh
// instance and a fully populated one, byte for byte, and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>
#include <map>
#include <set>

#include "catalogue_fixture.h"
#include "sdk-core/msgbus/json.h"

using namespace KXMessageBus;

namespace {

bool updating() { return std::getenv("KZ_UPDATE_GOLDEN") != nullptr; }

std::string golden(const CatalogueEntry& e, const char* variant, const std::string& actual) {
    const std::string path = kzmsg::goldenPath(e, variant);
    if (updating()) kztest::writeFile(path, actual);
    return kztest::readFile(path);
}

// One pass over the whole catalogue: type name and topic from the table, the
// fresh and the fully populated text byte for byte, reading back, and the
// refusal of a text of another class on the same topic.
TEST(Catalogue, EveryClassMatchesItsGoldenTexts) {
    for (const CatalogueEntry& e : messageCatalogue()) {
        SCOPED_TRACE(e.className);
        auto m = e.make();
        EXPECT_EQ(m->getMsgGUID(), e.msgGUID);
        if (*e.topic) {
            EXPECT_EQ(m->getDefaultTopic(), e.topic);
        }
        EXPECT_EQ(makeMessage(e.msgGUID)->getMsgGUID(), e.msgGUID);

        const std::string fresh = m->serialize();
        EXPECT_EQ(fresh, golden(e, "fresh", fresh));

        auto full = kzmsg::makeFull(e);
        const std::string text = full->serialize();
        const std::string expected = golden(e, "full", text);
        EXPECT_EQ(text, expected);

        // Parsing the golden text gives equal values: written again it is the same text.
        auto back = e.make();
        EXPECT_TRUE(back->deserialize(expected));
        if (std::string(e.msgGUID) == "KXExport") {
            // Its own "priority" shares the header's key: the header reads the
            // first one too, so a text written again carries the key twice.
            EXPECT_EQ(2, back->getPriority());
        } else {
            EXPECT_EQ(back->serialize(), expected);
        }
        EXPECT_EQ(back->getSender(), "catalogue-test");

        std::string foreign;
        for (const CatalogueEntry& o : messageCatalogue())
            if (std::string(o.topic) == e.topic && std::string(o.msgGUID) != e.msgGUID) {
                foreign = kztest::readFile(kzmsg::goldenPath(o, "full"));
                break;
            }
        if (foreign.empty()) foreign = "{\"msgGUID\": \"Other::KXMsgSomethingElse\", \"sender\": \"x\"}";
        EXPECT_FALSE(e.make()->deserialize(foreign));

        // The direct text writer and the JSON tree printer agree.
        for (const KXMsgBase* msg : {m.get(), full.get(), back.get()}) {
            JsonItem tree(JsonKind::Object);
            msg->writeJSON(&tree);
            EXPECT_EQ(msg->serialize(), jsonPrint(tree));
        }
    }
}

TEST(Catalogue, TypeNamesAreUniqueOnEachTopic) {
    std::map<std::string, std::set<std::string>> byTopic;
    for (const CatalogueEntry& e : messageCatalogue()) {
        std::string topic = *e.topic ? e.topic : std::string("(reply) ") + e.className;
        EXPECT_TRUE(byTopic[topic].insert(e.msgGUID).second) << e.msgGUID << " twice on " << topic;
    }
}

TEST(Catalogue, ReadMessageTriesTheClassesOfTheTopic) {
    const std::string text = kztest::readFile(kzmsg::goldenDir() + "/MediaService_KXMsgMediaSet.full.json");
    auto m = readMessage("kavex/media/command/mediainfo", text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMsgGUID(), "MediaService::MediaSet");
    EXPECT_EQ(readMessage("kavex/media/command/mediareq", text), nullptr);
    EXPECT_EQ(readMessage("kavex/media/command/mediainfo", "not json"), nullptr);
}

// Golden texts are valid JSON for outside tools, without duplicate keys.
TEST(Catalogue, GoldenTextsPassJqAndTheDuplicateKeyCheck) {
    if (!kztest::haveProgram("jq") || !kztest::haveProgram("python3")) GTEST_SKIP() << "jq or python3 missing";
    std::vector<std::string> files;
    for (const CatalogueEntry& e : messageCatalogue())
        for (const char* v : {"fresh", "full"}) files.push_back(kzmsg::goldenPath(e, v));
    std::vector<std::string> jq = {"jq", "-e", "."};
    jq.insert(jq.end(), files.begin(), files.end());
    auto j = kztest::runCommand(jq);
    EXPECT_EQ(j.exitCode, 0) << j.output.substr(0, 2000);
    std::vector<std::string> argv = {
        "python3", "-c",
        "import json,sys\n"
        "def hook(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    if len(keys)!=len(set(keys)): raise ValueError('duplicate key in %s' % keys)\n"
        "    return dict(pairs)\n"
        "for p in sys.argv[1:]:\n"
        "    s=open(p,'rb').read().decode('utf-8')\n"
        "    try: json.loads(s, object_pairs_hook=hook)\n"
        "    except Exception as e: print(p, e); sys.exit(1)\n"};
    argv.insert(argv.end(), files.begin(), files.end());
    auto r = kztest::runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// The shapes typed from the catalogue's tables (wire_shapes.txt), by golden name.
std::map<std::string, std::vector<std::pair<std::string, char>>> wireShapes() {
    std::map<std::string, std::vector<std::pair<std::string, char>>> shapes;
    std::istringstream in(kztest::readFile(kzmsg::goldenDir() + "/../wire_shapes.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(": ");
        std::vector<std::pair<std::string, char>>& members = shapes[line.substr(0, colon)];
        std::istringstream words(line.substr(colon + 2));
        for (std::string word; words >> word;) {
            if (word == "-") continue;
            std::string key = word.substr(0, word.size() - 2);
            if (key == "\"\"") key.clear();
            members.emplace_back(key, word.back());
        }
    }
    return shapes;
}

char kindOf(const JsonItem& item) {
    if (item.isString()) return 's';
    if (item.isBool()) return 'b';
    if (item.isArray()) return 'a';
    if (item.isObject()) return 'o';
    if (item.isInt64() || (item.isNumber() && item.number() == std::floor(item.number()))) return 'i';
    if (item.isNumber()) return 'n';
    return '?';
}

// The members a golden text writes after its header, with their kinds.
std::vector<std::pair<std::string, char>> membersAfterHeader(const std::string& text) {
    std::vector<std::pair<std::string, char>> out;
    std::unique_ptr<JsonItem> root = jsonParse(text);
    if (!root || !root->isObject()) return out;
    size_t at = 0;
    for (const char* header : {"msgGUID", "id", "sender", "replyTopic", "version", "priority"})
        if (at < root->size() && root->child(at)->name() == header) ++at;
    for (; at < root->size(); ++at) out.emplace_back(root->child(at)->name(), kindOf(*root->child(at)));
    return out;
}

// Every golden text has the shape the catalogue's tables give: the full text
// exactly, the fresh one a part of it in the same order.
TEST(Catalogue, GoldenTextsHaveTheShapesOfTheCatalogueTables) {
    const auto shapes = wireShapes();
    std::set<std::string> seen;
    for (const CatalogueEntry& e : messageCatalogue()) {
        const std::string name = kzmsg::goldenName(e);
        SCOPED_TRACE(name);
        seen.insert(name);
        auto it = shapes.find(name);
        ASSERT_NE(it, shapes.end()) << "no shape typed for this class";
        EXPECT_EQ(membersAfterHeader(kztest::readFile(kzmsg::goldenPath(e, "full"))), it->second);
        const auto fresh = membersAfterHeader(kztest::readFile(kzmsg::goldenPath(e, "fresh")));
        size_t next = 0;
        for (const auto& member : fresh) {
            while (next < it->second.size() && it->second[next] != member) ++next;
            EXPECT_LT(next, it->second.size()) << "fresh text writes " << member.first << " out of place";
            ++next;
        }
    }
    for (const auto& [name, members] : shapes) EXPECT_TRUE(seen.count(name)) << name << " is no class of the catalogue";
}

// Every table: write positions 1..n without gaps or repeats.
TEST(Catalogue, WritePositionsAreDense) {
    // Tables are checked as they are built; writing and reading a full
    // message of every class builds them all, records included.
    for (const CatalogueEntry& e : messageCatalogue()) {
        auto m = kzmsg::makeFull(e);
        e.make()->deserialize(m->serialize());
    }
    EXPECT_TRUE(fields::invalidTables().empty()) << fields::invalidTables().front();
}

}  // namespace
