#pragma once
// The player plug-in's page in the host's window, the plug-in's bus on a test
// broker, the media library's plug-in beside it for its dialogs: media shown as
// the media library asks for them, page script, and the page's topics recorded.
#include <QJsonArray>
#include <QJsonObject>

#include "engine_page_fixture.h"

namespace playerview {

using pageview::text;
using pageview::waitFor;

constexpr const char* kPlayerName = "KavexPlayerPlugin";
constexpr const char* kModel = "KavexApp.controller.models.player";

// What the media library sends the player for one medium of its context.
inline QJsonObject showRequest(const QJsonObject& medium, const QJsonArray& context) {
    QJsonArray zemis;
    for (const QJsonValue& m : context) zemis.append(m.toObject().value("zemi"));
    return {{"zemi", medium.value("zemi")},
            {"current_context_zemis", zemis},
            {"current_context_metadata", context},
            {"autoplay", false},
            {"autorotate", false},
            {"clipmode", false},
            {"analyticsInfo", QJsonObject{{"action_origin_id", "KavexMediaModel2"}}}};
}

class PlayerPage : public pageview::EnginePage {
public:
    explicit PlayerPage(int brokerPort)
        : EnginePage(brokerPort, {{kPlayerName, PLAYER_PLUGIN}, {"KavexCatalogPlugin", CATALOG_PLUGIN}}) {}

    // Shows the medium; true once the model holds it (and, for what the engine plays, its play list).
    bool show(const QJsonObject& request, int timeoutMs = 60000) {
        if (!open(text(request))) return false;
        const QString zemi = request.value("zemi").toString();
        return hosttest::processUntil([&] {
            return js(QString("(function () { var m = window.KavexApp && KavexApp.controller && %1;"
                              " return !!m && !!m.source && m.source.zemi === '%2' &&"
                              " (m.source.type === 'photo' || !!m.playlist); })()")
                          .arg(kModel, zemi))
                .toBool();
        }, timeoutMs) && settle();
    }
};

}  // namespace playerview
