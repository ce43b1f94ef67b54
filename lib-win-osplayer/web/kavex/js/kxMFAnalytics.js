// The OS player's usage reports: one view of a medium, from its start to its finish, in the "player" category.
(function (ZMR) {
  'use strict';
  ZMR.createClass('grandchild', 'KavexMFAnalytics', function (ns) {
    var Base = ns.KavexAnalyticsCommon;
    var C = ns.KavexMFConstants;

    function KavexMFAnalytics() {
      Base.call(this);
      this.className = 'KavexMFAnalytics';
      this.view = null;
    }
    var P = KavexMFAnalytics.prototype = Object.create(Base.prototype);
    P.constructor = KavexMFAnalytics;

    // A view of the source begins; a view still open is finished first.
    P.viewStart = function (source, origin) {
      if (this.view) this.viewFinish();
      var s = source || {};
      this.view = { media_id: String(s.zemi || ''), session_id: this.beginSession(C.ANALYTICS_VIEW_START),
        action_origin_id: String(origin || ''), rotation: s.rotation };
      var height = Number(s.height);
      this.view.media_resolution_text = isFinite(height) && height > 0 ? Math.round(height) + 'P' : '';
      this.send2({ event_category: this.k.PLAYER_EVENT_CATEGORY, event_type: C.ANALYTICS_VIEW_START,
        media_id: this.view.media_id, session_id: this.view.session_id, action_origin_id: this.view.action_origin_id,
        media_resolution_text: this.view.media_resolution_text, error_text: '' });
    };

    // The open view ends (origin: what ended it, when it was the user); nothing without one.
    P.viewFinish = function (origin) {
      var v = this.view;
      if (!v) return;
      this.view = null;
      var d = { event_category: this.k.PLAYER_EVENT_CATEGORY, event_type: C.ANALYTICS_VIEW_FINISH,
        media_id: v.media_id, session_id: v.session_id, action_origin_id: origin || v.action_origin_id,
        media_resolution_text: v.media_resolution_text };
      var gauges = this.getDefaultGauges();
      Object.keys(gauges).forEach(function (k) { d[k] = gauges[k]; });
      d.setting_state = C.ROTATION_DEGREES[v.rotation] || 0;
      this.send2(d);
    };

    ns.KavexMFAnalytics = KavexMFAnalytics;
  });
})(window.KavexApp);
