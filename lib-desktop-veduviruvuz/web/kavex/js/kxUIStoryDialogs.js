// The storyteller's dialogs: loading the opened media, no media, the first-time welcome with its
// tutorial link, the moment limit, saving while media are away and the music that did not load.
(function (ZMR, global) {
  'use strict';
  var UI = global.KavexStoryUI;

  ZMR.createClass('grandchild', 'KavexUIStoryDialogs', function (ns) {
    var C = ns.KavexStoryConstants;
    var K = ZMR._k;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };

    // "Adding Media", then the added items counted up one every 3 ms; closes once it has shown for at
    // least 2000 ms and the count is complete.
    define('KavexUIStoryLoadingOverlay', {
      template: function (id) { return { ID: id, ADDING: UI.text('LOADING.ADDING'), ITEMS: UI.text('LOADING.ITEMS') }; },
      init: function () {
        var self = this;
        this.target = null;
        this.count = 0;
        this.timer = null;
        this.shownLongEnough = false;
        var plugin = ZMR.getPluginObject();
        if (plugin && plugin.onPluginShow && plugin.onPluginShow.connect) plugin.onPluginShow.connect(function () { self.begin(); });
        this.on(C.MODEL_PUBLISH_MEDIA, function (b) {
          if (self.isOpen() && self.target === null && b && b.dirty.length === 0) self.counting(b.getSelectedMedia().length);
        });
      },
      begin: function () {
        var self = this;
        this.target = null;
        this.count = 0;
        this.shownLongEnough = false;
        clearTimeout(this.minimum);
        this.minimum = setTimeout(function () { self.shownLongEnough = true; self.maybeFinish(); }, C.LOADING_MIN_MS);
        this.paint();
        this.open();
      },
      counting: function (total) {
        var self = this;
        this.target = total;
        clearInterval(this.timer);
        this.timer = setInterval(function () {
          if (self.count < self.target) self.count++;
          self.paint();
          if (self.count >= self.target) { clearInterval(self.timer); self.timer = null; self.maybeFinish(); }
        }, C.LOADING_STEP_MS);
      },
      maybeFinish: function () {
        if (!this.isOpen() || !this.shownLongEnough || this.target === null || this.count < this.target) return;
        this.close();
        ZMR.publish(C.LOADING_CLOSED, { count: this.target });
      },
      paint: function () {
        var adding = this.q('.loading--adding'), counter = this.q('.loading--count');
        if (adding) adding.style.display = this.target === null ? '' : 'none';
        if (counter) {
          counter.style.display = this.target === null ? 'none' : '';
          counter.textContent = UI.text('LOADING.ITEMS', { COUNT: this.count });
        }
      }
    }, 'KavexUIBaseModal');

    define('KavexUIStoryNoVideosModal', {
      html: 'kxUIStoryNoticeModal',
      template: function (id) {
        return { ID: id, HEADER: UI.text('DIALOGS.CHOOSE_MEDIA'), TEXT: UI.text('DIALOGS.CHOOSE_MEDIA_TEXT'), OK: UI.text('DIALOGS.OK') };
      },
      init: function () {
        var self = this;
        this.on(C.LOADING_CLOSED, function (d) { if (d && d.count === 0) self.open(); });
      },
      rendered: function () {
        this.click('.modal--ok, .kxl-modal--close', function () {
          this.close();
          ZMR.publish(K.USER_VIEW_MEDIA, { target: ZMR.PLUGINS.MEDIA_LIBRARY, referer: 'KavexUIStoryNoVideosModal' });
        });
      }
    }, 'KavexUIBaseModal');

    define('KavexUIStoryFirstTimeModal', {
      template: function (id) {
        return { ID: id, HEADER: UI.text('FIRST_TIME.HEADER'), TEXT: UI.text('FIRST_TIME.TEXT'), SKIP: UI.text('FIRST_TIME.SKIP'),
          TUTORIAL: UI.text('FIRST_TIME.TUTORIAL') };
      },
      init: function () {
        var self = this;
        this.on(C.LOADING_CLOSED, function (d) { if (d && d.count > 0) self.maybeOpen(); });
      },
      settings: function () { return ZMR.Settings(); },
      maybeOpen: function () {
        var s = this.settings();
        if (!s || String(s.localStorage_getItem(C.TUTORIAL_KEY) || '') === 'NO') return;
        s.localStorage_setItem(C.TUTORIAL_KEY, 'NO');
        this.open();
      },
      rendered: function () {
        this.click('.modal--cancel, .kxl-modal--close', function () { this.close(); });
        this.click('.modal--ok', function () {
          this.close();
          var url = UI.text('LINKS.TUTORIAL');
          var host = ZMR.Interop();
          // Only https addresses go to the host's browser: a translation cannot make it open another scheme.
          if (/^https:\/\//i.test(url) && host && host.openUrl) host.openUrl(url);
          ZMR.publish(C.USER_VIEW_TUTORIALS, {});
        });
      }
    }, 'KavexUIBaseModal');

    define('KavexUIStoryMomentLimitModal', {
      html: 'kxUIStoryNoticeModal',
      template: function (id) { return { ID: id, HEADER: UI.text('DIALOGS.LIMIT_HEADER'), TEXT: UI.text('DIALOGS.LIMIT_TEXT'),
        OK: UI.text('DIALOGS.OK') }; },
      init: function () { var self = this; this.on(C.MOMENT_LIMIT, function () { self.open(); }); },
      rendered: function () { this.click('.modal--ok, .kxl-modal--close', function () { this.close(); }); }
    }, 'KavexUIBaseModal');

    // Saving while media of the story are away: names them, and saves without their moments only on a yes.
    define('KavexUIStorySaveAwayModal', {
      html: 'kxUIStoryConfirmModal',
      template: function (id) {
        return { ID: id, HEADER: UI.text('DIALOGS.AWAY_HEADER'), TEXT: '', CANCEL: UI.text('DIALOGS.CANCEL'),
          OK: UI.text('DIALOGS.AWAY_SAVE') };
      },
      init: function () {
        var self = this;
        this.media = [];
        this.on(C.MODEL_SAVE_MEDIA_AWAY, function (d) {
          self.media = d && Array.isArray(d.media) ? d.media : [];
          var text = self.q('.modal--text');
          if (text) text.textContent = UI.text('DIALOGS.AWAY_TEXT', { NAMES: self.media.map(function (m) { return m.name; }).join(', ') });
          self.open();
        });
      },
      rendered: function () {
        this.click('.modal--ok', function () {
          this.close();
          ZMR.publish(C.USER_START_SAVE, { without: this.media.map(function (m) { return String(m.zemi); }) });
        });
        this.click('.modal--cancel, .kxl-modal--close', function () { this.close(); });
      }
    }, 'KavexUIBaseModal');

    // A moment refused because the song's marks did not load; the page's alert only reaches the log.
    define('KavexUIStoryMusicErrorModal', {
      html: 'kxUIStoryNoticeModal',
      template: function (id) { return { ID: id, HEADER: UI.text('MUSIC.TITLE'), TEXT: C.MUSIC_ERROR, OK: UI.text('DIALOGS.OK') }; },
      init: function () { var self = this; this.on(C.MUSIC_ERROR_NOTICE, function () { self.open(); }); },
      rendered: function () { this.click('.modal--ok, .kxl-modal--close', function () { this.close(); }); }
    }, 'KavexUIBaseModal');
  });
})(window.KavexApp, window);
