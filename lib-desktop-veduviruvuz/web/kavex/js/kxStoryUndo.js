// The storyteller's undo stack. It records what the storyboard and the music list did (adds, removals,
// reorders, story lengths and songs added to the video), never what was replayed, and hands the top entry
// back on "userUndoAction" when the menu's Undo is chosen; the models undo it from there.
(function (ZMR) {
  'use strict';

  var copy = ZMR.copyData;

  ZMR.createClass('child', 'KavexStoryUndo', function (ns) {
    var C = ns.KavexStoryConstants;

    function KavexStoryUndo() {
      var self = this;
      this.className = 'KavexStoryUndo';
      this.stack = [];
      this.playing = false;
      this.musicShown = false;
      this.duration = null;
      var on = ZMR.subscriberOf(self);
      on(C.USER_UPDATE_STORYBOARD, this.onStoryboard);
      on(C.USER_CHANGE_DURATION, this.onDuration);
      on(C.USER_SELECT_TRACK, this.onSelectTrack);
      on(C.USER_PREVIEW_STORYBOARD, function () { this.playing = true; });
      on(C.USER_PAUSE_STORYBOARD, function () { this.playing = false; });
      on(C.USER_RESET, function (d) { if (d.confirmed === true && d.storyboard_only !== true) this.empty(); });
      on(ZMR._k.CLICK_MENU, function (d) { if (d.action && d.action.objectName === 'undoMenuItem') this.pop(); });
    }
    var P = KavexStoryUndo.prototype;

    P.log = function (msg) { ZMR.log(msg, this.className); };
    P.size = function () { return this.stack.length; };

    P.push = function (topic, data) {
      this.stack.push({ topic: topic, data: copy(data) });
      if (this.stack.length === 1) ZMR.publish(C.USER_UNDO, { topic: 'no-op', size: 1 }, true);
    };

    P.onStoryboard = function (d) {
      if (d.is_undo === true || d.action === C.USER_UNDO) return;
      if (d.action === C.USER_ADD_MOMENT && d.moment) this.push(C.USER_ADD_MOMENT, d.moment);
      else if (d.action === C.USER_REMOVE_MOMENT && d.moment) {
        var data = copy(d.moment);
        if (d.clear_all !== undefined) data.clear_all = d.clear_all;
        this.push(C.USER_REMOVE_MOMENT, data);
      } else if (!d.action && Array.isArray(d.previous_moment_molecules_order)) {
        this.push(C.USER_UPDATE_STORYBOARD, { previous_moment_molecules_order: d.previous_moment_molecules_order });
      }
    };

    // The length before the change comes with it, or is the one this stack last saw.
    P.onDuration = function (d) {
      var before = d.previous_duration !== undefined ? d.previous_duration : this.duration;
      if (before === null || before === undefined) before = ns.KavexStoryState.instance().get('selected_duration');
      if (d.is_undo !== true && Number(before) !== Number(d.duration)) {
        this.push(C.USER_CHANGE_DURATION, { duration: d.duration, previous_duration: before });
      }
      this.duration = d.duration;
    };

    P.onSelectTrack = function (d) {
      if (d.view === C.VIEW_MUSIC) this.musicShown = true;
      else if (d.view === C.VIEW_EDIT || d.cancel === true) this.musicShown = false;
      if (d.catalog_id !== undefined && d.add_to_video === true && d.is_undo !== true) {
        this.push(C.USER_SELECT_TRACK, { catalog_id: d.catalog_id, previous_catalog_id: d.previous_catalog_id });
      }
    };

    P.pop = function () {
      if (this.playing || this.musicShown) return;
      var entry = this.stack.pop();
      if (!entry) return;
      this.publish(entry);
      // A cleared storyboard comes back whole.
      var group = entry.topic === C.USER_REMOVE_MOMENT ? entry.data.clear_all : undefined;
      while (group !== undefined && this.stack.length > 0) {
        var top = this.stack[this.stack.length - 1];
        if (top.topic !== C.USER_REMOVE_MOMENT || top.data.clear_all !== group) break;
        this.publish(this.stack.pop());
      }
    };

    P.publish = function (entry) {
      if (entry.topic === C.USER_CHANGE_DURATION) this.duration = entry.data.previous_duration;
      ZMR.publish(C.USER_UNDO, { topic: entry.topic, data: entry.data, size: this.stack.length }, true);
    };

    P.empty = function () {
      if (this.stack.length === 0) return;
      this.stack = [];
      ZMR.publish(C.USER_UNDO, { topic: 'no-op', size: 0 }, true);
    };

    ns.KavexStoryUndo = KavexStoryUndo;
  });
})(window.KavexApp);
