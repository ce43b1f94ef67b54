// The player page's video area and its controls, the photo viewer, the loading state and the more menu.
// Components hear the model's topics and publish the user's; only the output placement calls a page object.
(function (ZMR, global) {
  'use strict';
  var PREFIX = 'qrc-player:/kavex/html/';
  var PLAYER = 'KavexPlayerPlugin';
  var DEGREES = { none: 0, ninety_degrees: 90, one_hundred_eighty_degrees: 180, two_hundred_seventy_degrees: 270 };

  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  var num = ZMR.toNumber;

  var UI = {
    PREFIX: PREFIX,
    // Plain text from the player's strings, {NAME} filled in; it enters the page as text.
    text: function (path, params) { return ZMR.getText(path, params, PLAYER); },
    // m:ss, or h:mm:ss from one hour: a time in the medium in whole seconds gone, a length to the nearest second.
    formatTime: function (seconds) { return global.KavexDate.formatClock(seconds); },
    formatLength: function (seconds) { return global.KavexDate.formatLength(seconds); },
    // A clip's length as mm:ss, or hh:mm:ss from one hour, to the nearest second.
    formatClipTime: function (seconds) {
      var s = Math.max(0, Math.round(num(seconds, 0)));
      var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
      return (h > 0 ? pad2(h) + ':' : '') + pad2(m) + ':' + pad2(sec);
    },
    isPhoto: function (s) { return !!s && s.type === 'photo'; },
    isCloud: function (s) {
      var path = String((s && (s.path || s.file_path)) || '');
      return /^http/i.test(path) || (!!s && (s.is_proxy === true || s.is_proxy === 1) && Number(s.download_status) !== 2);
    },
    // Local files only: the page loads nothing from the network.
    fileUrl: function (path) { return ZMR.classes.KavexUrl.fileUrl(path); },
    // Base64 text of a thumbnail as an image address; anything else is refused.
    jpegUrl: function (base64) { return ZMR.classes.KavexUrl.jpegUrl(base64); },
    // One component class: its template placeholders, the events its root hears, set-up and methods.
    define: function (ns, name, members, baseName) {
      return global.KavexUIComponents.define(ns, name, members, PREFIX, baseName);
    },
    DEGREES: DEGREES
  };
  global.KavexPlayerUI = UI;

  ZMR.createClass('child', 'KavexPlayerControls', function (ns) {
    var C = ns.KavexPlayerConstants;
    var K = ZMR._k;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };
    var label = function (key) { return function (id) { return { ID: id, LABEL: UI.text(key) }; }; };

    // A button that publishes topics when clicked, shown for the sources `shownFor` accepts. While a clip is
    // trimmed its bar stands in for the actions (`hideWhileTrimming`): the menu bar turns the same items off,
    // and a highlight set then would land at the clip's time, not the medium's.
    function button(name, key, members) {
      var s = members || {};
      define(name, {
        template: label(key),
        events: ['click'],
        init: function () {
          var self = this;
          this.source = null;
          this.trimming = false;
          this.on(C.SET_SOURCE, function (src) { self.source = src; self.refresh(); });
          this.on(C.START_EDIT, function () { self.trimming = true; self.refresh(); });
          this.on(C.STOP_EDIT, function () { self.trimming = false; self.refresh(); });
          if (s.init) s.init.call(this);
        },
        refresh: function () {
          var shown = !!this.source && (!s.shownFor || s.shownFor(this.source)) && !(s.hideWhileTrimming && this.trimming);
          if (shown) this.show(); else this.hide();
        },
        rendered: function () { this.refresh(); },
        onClick: function (e) {
          if (e && e.preventDefault) e.preventDefault();
          if (this.source) s.click.call(this, this.source);
        }
      });
    }
    var notPhoto = function (src) { return !UI.isPhoto(src); };
    var local = function (src) { return !UI.isCloud(src); };
    var localVideo = function (src) { return !UI.isPhoto(src) && !UI.isCloud(src); };

    // ---- the video area

    define('KavexUIPlayer', {
      init: function () {
        var self = this;
        this.on(C.SET_SOURCE, function (s) { if (UI.isPhoto(s)) self.hide(); else self.show(); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.show(); });
        // The style sheet hides the actions and the traversal while a clip is trimmed, as the buttons do.
        this.on(C.START_EDIT, function () { self.mark('trimming', true); });
        this.on(C.STOP_EDIT, function () { self.mark('trimming', false); });
      },
      mark: function (cls, on) { var el = this.domElement(); if (el) el.classList.toggle(cls, on); }
    });

    // Lays the engine's native output over the page's video area, and hides it where the page must show.
    define('KavexUIPlayerVisualizer', {
      init: function () {
        var self = this;
        this.state = { modals: 0, popups: 0, photo: false, cloud: false, downloading: false, pluginShown: true };
        this.visible = null;
        this.placement = new KavexNativePlacement(function () { return self.domElement(); }, function (x, y, w, h) {
          var v = self.visualizer();
          if (!v || typeof v.setPosition !== 'function') return false;
          v.setPosition(x, y, w, h);
        }, C.POSITION_WATCH_MS, C.POSITION_WATCH_STEP_MS);
        this.on(C.SET_SOURCE, function (s) {
          self.state.photo = UI.isPhoto(s);
          self.state.cloud = UI.isCloud(s);
          self.state.downloading = false;
          self.update();
          // The bars around the area fill in for the new medium after this.
          self.watch();
        });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.state.downloading = true; self.update(); });
        this.on(C.START_EDIT, function () { self.watch(); });
        this.on(C.STOP_EDIT, function () { self.watch(); });
        this.on(K.OPEN_MODAL, function () { self.state.modals++; self.update(); });
        this.on(K.CLOSE_MODAL, function () { self.state.modals = Math.max(0, self.state.modals - 1); self.update(); });
        this.on(K.OPEN_POPUP, function () { self.state.popups++; self.update(); });
        this.on(K.CLOSE_POPUP, function () { self.state.popups = Math.max(0, self.state.popups - 1); self.update(); });
        this.on(K.SWITCH_APP, function (d) {
          if (d && d.target !== ZMR.getPluginName()) { self.state.pluginShown = false; self.update(); }
        });
        var plugin = ZMR.getPluginObject();
        if (plugin && plugin.onPluginShow && plugin.onPluginShow.connect) {
          plugin.onPluginShow.connect(function () { self.state.pluginShown = true; self.update(); });
        }
        if (plugin && plugin.onPluginHide && plugin.onPluginHide.connect) {
          plugin.onPluginHide.connect(function () { self.state.pluginShown = false; self.update(); });
        }
        window.addEventListener('resize', function () { self.sendPosition(); });
      },
      visualizer: function () { return window.KavexEditVisualizer; },
      rendered: function () {
        var el = this.domElement();
        if (el) this.placement.follow([el, el.parentNode]);
      },
      update: function () {
        var s = this.state;
        var visible = s.modals === 0 && s.popups === 0 && !s.photo && !s.cloud && !s.downloading && s.pluginShown;
        var v = this.visualizer();
        if (visible !== this.visible && v && typeof v.setVisible === 'function') v.setVisible(visible);
        this.visible = visible;
        if (visible) { this.placement.forget(); this.sendPosition(); }
      },
      sendPosition: function () { this.placement.place(); },
      watch: function () { this.placement.watch(); }
    });

    define('KavexUIPlayerPlayButton', {
      template: function (id) { return { ID: id, PLAY: UI.text('PLAYER.PLAY'), PAUSE: UI.text('PLAYER.PAUSE') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.playing = false;
        this.source = null;
        var set = function (on) { return function () { self.setPlaying(on); }; };
        this.on(C.USER_START_VIDEO, set(true));
        this.on(C.MODEL_START_VIDEO, set(true));
        this.on(C.STOP_VIDEO, set(false));
        this.on(C.MODEL_STOP_VIDEO, set(false));
        this.on(C.START_EDIT, set(false));
        this.on(C.STOP_EDIT, set(false));
        this.on(K.SWITCH_APP, set(false));
        this.on(C.SET_SOURCE, function (s) { self.source = s; self.setPlaying(false); });
        this.on(C.MODEL_SET_PLAYHEAD, function (d) { if (d && d.reset) self.setPlaying(false); });
        this.on(K.CLICK_MENU, function (d) {
          if (d && d.action && d.action.objectName === 'playPauseMenuItem') self.onClick();
        });
      },
      setPlaying: function (on) {
        this.playing = on;
        var el = this.domElement();
        if (el) el.classList.toggle('playing', on);
        // The tooltip names what a click does now.
        var button = el && el.querySelector('.player-button--play');
        if (button) button.setAttribute('title', UI.text(on ? 'PLAYER.PAUSE' : 'PLAYER.PLAY'));
      },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (!this.source || UI.isPhoto(this.source)) return;
        ZMR.publish(this.playing ? C.STOP_VIDEO : C.USER_START_VIDEO, {});
      }
    });

    // The play-head slider with the medium's highlight markers.
    define('KavexUIPlayerPlayhead', {
      template: function (id) { return { ID: id, REMOVE: UI.text('PLAYER.REMOVE_HIGHLIGHT') }; },
      init: function () {
        var self = this;
        this.source = null;
        this.position = 0;
        this.shown = 0;
        this.playing = false;
        this.dragging = false;
        this.resume = false;
        this.frame = null;
        this.on(C.MODEL_SET_PLAYHEAD, function (d) {
          if (!d || self.dragging) return;
          // At the end of play the picture keeps the last frame: the knob stays at the end.
          self.moveTo(d.ended ? 1 : num(d.position, 0), self.playing && !d.reset && !d.step);
        });
        this.on(C.USER_START_VIDEO, function () { self.playing = true; });
        this.on(C.STOP_VIDEO, function () { self.playing = false; });
        this.on(C.MODEL_STOP_VIDEO, function () { self.playing = false; });
        this.on(C.START_EDIT, function () { self.playing = false; self.moveTo(0, false); });
        this.on(C.SET_SOURCE, function (s) { self.source = s; self.playing = false; self.moveTo(0, false); self.renderMarkers(); });
        this.on(C.MODEL_SET_LUMITAGS, function (s) { self.source = s; self.renderMarkers(); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.source = null; self.renderMarkers(); });
      },
      rendered: function () {
        var self = this;
        var track = this.q('.playhead--track');
        if (!track) return;
        track.addEventListener('mousedown', function (e) {
          for (var t = e.target; t && t !== track; t = t.parentNode) {
            if (t.classList && t.classList.contains('playhead--marker')) return;
          }
          if (!self.source) return;
          e.preventDefault();
          self.dragging = true;
          // A seek while playing goes on playing from the place sought.
          self.resume = self.playing;
          ZMR.publish(C.STOP_VIDEO, {});
          ZMR.publish(C.MUTE_VOLUME, {});
          self.userMove(e);
        });
        document.addEventListener('mousemove', function (e) { if (self.dragging) self.userMove(e); });
        document.addEventListener('mouseup', function (e) {
          if (!self.dragging) return;
          self.userMove(e);
          self.dragging = false;
          ZMR.publish(C.UNMUTE_VOLUME, {});
          if (self.resume) ZMR.publish(C.USER_START_VIDEO, {});
          self.resume = false;
        });
        this.renderMarkers();
        this.draw(this.shown);
      },
      fraction: function (e) {
        var r = this.q('.playhead--track').getBoundingClientRect();
        return r.width > 0 ? Math.max(0, Math.min(1, (e.clientX - r.left) / r.width)) : 0;
      },
      userMove: function (e) {
        var p = this.fraction(e);
        this.moveTo(p, false);
        ZMR.publish(C.USER_SET_PLAYHEAD, { position: p });
      },
      // While playing the slider glides to the reported position over the display's next frames.
      moveTo: function (p, glide) {
        var self = this;
        this.position = p;
        if (this.frame !== null && window.cancelAnimationFrame) window.cancelAnimationFrame(this.frame);
        this.frame = null;
        if (!glide || typeof window.requestAnimationFrame !== 'function') { this.draw(p); return; }
        var from = this.shown, steps = 3, n = 0;
        var stepOnce = function () {
          n++;
          self.draw(from + (self.position - from) * n / steps);
          self.frame = n < steps ? window.requestAnimationFrame(stepOnce) : null;
        };
        this.frame = window.requestAnimationFrame(stepOnce);
      },
      draw: function (p) {
        this.shown = p;
        var fill = this.q('.playhead--fill'), handle = this.q('.playhead--handle');
        var pct = (Math.max(0, Math.min(1, p)) * 100).toFixed(3) + '%';
        if (fill) fill.style.width = pct;
        if (handle) handle.style.left = pct;
      },
      tagPosition: function (s, value) {
        if (s.type === 'timelapse' || s.type === 'burst') return s.frame_count > 0 ? value / s.frame_count : 0;
        return s.duration > 0 ? value / (s.duration * 1000) : 0;
      },
      renderMarkers: function () {
        var self = this;
        var holder = this.q('.playhead--markers');
        if (!holder) return;
        holder.textContent = '';
        var s = this.source;
        if (!s || UI.isPhoto(s)) return;
        (s.tags || []).forEach(function (value) {
          var marker = document.createElement('span');
          marker.className = 'playhead--marker';
          marker.setAttribute('data-tag', String(value));
          marker.style.left = (Math.max(0, Math.min(1, self.tagPosition(s, value))) * 100).toFixed(3) + '%';
          var remove = document.createElement('a');
          remove.className = 'playhead--marker-delete';
          remove.setAttribute('href', '#');
          remove.setAttribute('title', UI.text('PLAYER.REMOVE_HIGHLIGHT'));
          remove.textContent = '\u00d7';
          marker.appendChild(remove);
          marker.addEventListener('click', function (e) {
            e.preventDefault();
            e.stopPropagation();
            if (e.target === remove) {
              ZMR.publish(C.REMOVE_LUMITAG, { zemi: s.zemi, tagValue: value });
              return;
            }
            marker.classList.add('open');
            ZMR.publish(C.CLICKED_LUMITAG, { zemi: s.zemi, tagValue: value, position: self.tagPosition(s, value) });
          });
          holder.appendChild(marker);
        });
      }
    });

    function highlightButton(name, forPhoto) {
      button(name, 'PLAYER.HIGHLIGHT', {
        shownFor: function (s) { return UI.isPhoto(s) === forPhoto; },
        hideWhileTrimming: true,
        init: function () {
          var self = this;
          this.on(K.CLICK_MENU, function (d) {
            if (d && d.action && d.action.objectName === 'highlightMenuItem' && self.source &&
                UI.isPhoto(self.source) === forPhoto) self.onClick();
          });
        },
        click: function (s) { ZMR.publish(C.USER_SET_LUMITAG, { zemi: s.zemi, type: s.type }); }
      });
    }
    highlightButton('KavexUIPlayerHighlightButton', false);
    highlightButton('KavexUIPhotoHighlightButton', true);

    // The play-head position as time, in whole seconds.
    // Where the picture is in the medium. While trimming the play head runs over the clip, which starts at
    // its point in: the label still tells the medium's time.
    define('KavexUIPlayerTimecode', {
      init: function () {
        var self = this;
        this.duration = 0;
        this.clip = null;
        var at = function (d) { if (d && d.position !== undefined) self.set(self.sourceSeconds(num(d.position, 0))); };
        // At the end of play the label says the whole length, as the length beside it does.
        this.on(C.MODEL_SET_PLAYHEAD, function (d) { if (d && d.ended) self.setText(UI.formatLength(self.duration)); else at(d); });
        this.on(C.USER_SET_PLAYHEAD, at);
        this.on(C.SET_SOURCE, function (s) { self.duration = num(s && s.duration, 0); self.clip = null; self.set(0); });
        this.on(C.START_EDIT, function () { self.clip = { point_in: 0, duration: self.duration }; self.set(0); });
        this.on(C.SET_EDIT_POINTS, function (d) {
          if (!self.clip || !d) return;
          self.clip = { point_in: num(d.point_in, 0), duration: num(d.duration, 0) };
          self.set(self.clip.point_in);
        });
        this.on(C.STOP_EDIT, function () { self.clip = null; self.set(0); });
        this.on(C.CANCEL_CLIP_SAVE, function () { self.set(self.sourceSeconds(0)); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.set(0); });
      },
      sourceSeconds: function (position) {
        return this.clip ? this.clip.point_in + position * this.clip.duration : position * this.duration;
      },
      set: function (seconds) { this.setText(UI.formatTime(seconds)); },
      setText: function (text) {
        var el = this.domElement();
        if (el) el.textContent = text;
      }
    });

    define('KavexUIPlayerDuration', {
      init: function () {
        var self = this;
        this.duration = 0;
        this.on(C.SET_SOURCE, function (s) { self.duration = num(s && s.duration, 0); self.set(); });
        this.on(C.START_EDIT, function () { self.set(); });
        this.on(C.STOP_EDIT, function () { self.set(); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.set(); });
      },
      set: function () {
        var el = this.domElement();
        if (el) el.textContent = UI.formatLength(this.duration);
      }
    });

    // The slider, and the speaker that mutes and gives the sound back at its level; it shows when the sound is off.
    define('KavexUIPlayerVolume', {
      template: function (id) { return { ID: id, LABEL: UI.text('PLAYER.VOLUME'), MUTE: UI.text('PLAYER.MUTE') }; },
      init: function () { this.level = 50; },
      rendered: function () {
        var self = this;
        var input = this.q('input');
        if (!input) return;
        input.value = '50';
        input.addEventListener('input', function () { self.setLevel(Number(input.value) || 0); });
        this.click('.player-volume--mute', function () {
          var now = Number(input.value) || 0;
          if (now > 0) { this.level = now; this.setLevel(0); }
          else this.setLevel(this.level > 0 ? this.level : 50);
        });
        this.paint();
      },
      setLevel: function (value) {
        var v = Math.max(0, Math.min(100, Math.round(value)));
        var input = this.q('input');
        if (input) input.value = String(v);
        ZMR.publish(C.SET_VOLUME, { normalized_volume: v / 100 });
        this.paint();
      },
      paint: function () {
        var input = this.q('input');
        var muted = !!input && (Number(input.value) || 0) === 0;
        var el = this.domElement();
        if (el) el.classList.toggle('is-muted', muted);
        var b = this.q('.player-volume--mute');
        if (!b) return;
        var text = UI.text(muted ? 'PLAYER.UNMUTE' : 'PLAYER.MUTE');
        b.setAttribute('aria-pressed', muted ? 'true' : 'false');
        b.setAttribute('aria-label', text);
        b.setAttribute('title', text);
      }
    });

    button('KavexUIPlayerFrameBack', 'PLAYER.FRAME_BACK', { shownFor: notPhoto, click: function () { ZMR.publish(C.STEP_BACK, {}); } });
    button('KavexUIPlayerFrameForward', 'PLAYER.FRAME_FORWARD', { shownFor: notPhoto, click: function () { ZMR.publish(C.STEP_FORWARD, {}); } });
    button('KavexUIPlayerPrevious', 'PLAYER.PREVIOUS', { hideWhileTrimming: true,
      click: function () { ZMR.publish(C.TRAVERSE_PLAYLIST, { increment: -1 }); } });
    button('KavexUIPlayerNext', 'PLAYER.NEXT', { hideWhileTrimming: true,
      click: function () { ZMR.publish(C.TRAVERSE_PLAYLIST, { increment: 1 }); } });
    button('KavexUIPlayerFullScreen', 'PLAYER.FULL_SCREEN', { shownFor: notPhoto, hideWhileTrimming: true,
      click: function () { ZMR.publish(C.ENABLE_FULLSCREEN, {}); } });
    button('KavexUIPlayerRotate', 'PLAYER.ROTATE', { shownFor: local, hideWhileTrimming: true,
      click: function () { ZMR.publish(C.ROTATE_MEDIA, {}); } });
    button('KavexUIPlayerShare', 'PLAYER.SHARE', { hideWhileTrimming: true,
      click: function (s) { ZMR.publish(C.START_SHARE, { media: [s], origin: PLAYER }); } });
    button('KavexUIPlayerInfo', 'PLAYER.INFO', { hideWhileTrimming: true,
      click: function (s) { ZMR.publish(C.SHOW_INFO, { media: s }); } });
    button('KavexUIPlayerDelete', 'PLAYER.DELETE', { hideWhileTrimming: true,
      click: function (s) {
        ZMR.publish(C.STOP_VIDEO, {});
        ZMR.publish(C.CLICK_DELETE_MENU, { media: [s], action_origin_id: C.REQUEST_ID });
      } });
    button('KavexUIPlayerStoryteller', 'PLAYER.STORYTELLER', { hideWhileTrimming: true,
      click: function (s) { ZMR.publish(K.USER_OPEN_MEDIA_IN_EDITOR, { source: 'PLAYER', media: [s] }); } });
    button('KavexUIPlayerTelemetryButton', 'PLAYER.TELEMETRY', {
      shownFor: function (s) { return s.has_telemetry === true && !UI.isPhoto(s); }, hideWhileTrimming: true,
      click: function () { ZMR.publish(C.UPDATE_TELEMETRY, {}); } });
    button('KavexUIPlayerExtractFrameButton', 'PLAYER.EXTRACT_FRAME', { shownFor: localVideo, hideWhileTrimming: true,
      init: function () {
        var self = this;
        this.on(K.CLICK_MENU, function (d) {
          if (d && d.action && d.action.objectName === 'extractFrameMenuItem') self.onClick();
        });
      },
      click: function () {
        ZMR.publish(C.STOP_VIDEO, {});
        ZMR.publish(C.START_EXTRACT_FRAME, {});
      } });
    button('KavexUIPlayerMoreMenuButton', 'PLAYER.MORE', { hideWhileTrimming: true,
      click: function () { ZMR.publish(C.CLICK_PLAYER_MORE_MENU, {}); } });

    // Waiting for a medium and the progress of its download.
    define('KavexUIPlayerLoading', {
      init: function () {
        var self = this;
        this.zemi = '';
        this.on(C.SET_SOURCE, function () { self.hide(); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function (d) {
          self.zemi = String((d && d.zemi) || '');
          self.set(UI.text('PLAYER.DOWNLOADING', { PROGRESS: 0 }));
        });
        this.on(C.UPDATE_SYNC, function (d) {
          if (!d || self.isHidden() || String(d.zemi || '') !== self.zemi) return;
          var p = num(d.progress, 0);
          self.set(UI.text('PLAYER.DOWNLOADING', { PROGRESS: Math.round(p <= 1 ? p * 100 : p) }));
        });
        this.on(C.START_GETMEDIADOWNLOADURL, function () { self.set(UI.text('PLAYER.LOADING')); });
        this.on(C.STOP_GETMEDIADOWNLOADURL, function () { self.hide(); });
      },
      rendered: function () { this.hide(); },
      set: function (text) {
        var t = this.q('.loading--text');
        if (t) t.textContent = text;
        this.show();
      }
    });

    // ---- photos

    define('KavexUIPhotoViewer', {
      init: function () {
        var self = this;
        this.on(C.SET_SOURCE, function (s) { self.showSource(s); });
        this.on(C.MODEL_SET_LUMITAGS, function (s) { self.mark(s); });
        this.on(C.MODEL_DOWNLOAD_MEDIA, function () { self.hide(); });
        this.on(K.SWITCH_APP, function (d) { if (d && d.target !== ZMR.getPluginName()) self.clear(); });
      },
      rendered: function () { this.hide(); },
      clear: function () {
        var img = this.q('.photo-viewer--image');
        if (img) img.removeAttribute('src');
      },
      showSource: function (s) {
        var self = this;
        var img = this.q('.photo-viewer--image');
        if (!UI.isPhoto(s)) { this.clear(); this.hide(); return; }
        this.degrees = DEGREES[s.rotation] || 0;
        if (img) {
          if (!this.fitting) {
            this.fitting = true;
            img.addEventListener('load', function () { self.fit(); });
            global.addEventListener('resize', function () { self.fit(); });
          }
          var url = UI.fileUrl(s.path || s.file_path);
          if (url) img.setAttribute('src', url); else img.removeAttribute('src');
        }
        this.mark(s);
        this.show();
        this.fit();
      },
      // The photo as its file's orientation turns it, at its own aspect ratio, as large as the stage allows and
      // centred: the box is sized for the picture before the turn, so that the turned picture fits.
      fit: function () {
        var img = this.q('.photo-viewer--image'), stage = this.q('.photo-viewer--stage');
        if (!img || !stage) return;
        var w = img.naturalWidth, h = img.naturalHeight, quarter = this.degrees % 180 !== 0;
        var W = stage.clientWidth, H = stage.clientHeight;
        if (!(w > 0 && h > 0 && W > 0 && H > 0)) return;
        var k = Math.min(W / (quarter ? h : w), H / (quarter ? w : h));
        img.style.width = Math.round(w * k) + 'px';
        img.style.height = Math.round(h * k) + 'px';
        img.style.left = Math.round((W - w * k) / 2) + 'px';
        img.style.top = Math.round((H - h * k) / 2) + 'px';
        img.style.transform = img.style.webkitTransform = 'rotate(' + this.degrees + 'deg)';
      },
      mark: function (s) {
        var el = this.domElement();
        if (el && s) el.classList.toggle('highlighted', (s.tags || []).length > 0);
      }
    });

    define('KavexUIPhotoActionBar', {
      init: function () {
        var self = this;
        this.on(C.SET_SOURCE, function (s) { if (UI.isPhoto(s)) self.show(); else self.hide(); });
      },
      rendered: function () { this.hide(); }
    });

    // The player's context menu: its items act as the menu bar's items of the same names.
    define('KavexUIPlayerMoreMenu', {
      template: function (id) {
        return { ID: id, INFO: UI.text('MORE.INFO'), DATE: UI.text('MORE.DATE'), LIBRARY: UI.text('MORE.LIBRARY'),
          ROTATE: UI.text('MORE.ROTATE'), DELETE: UI.text('MORE.DELETE') };
      },
      init: function () {
        var self = this;
        this.open = false;
        this.on(C.CLICK_PLAYER_MORE_MENU, function () { self.setOpen(!self.open); });
        this.on(C.SET_SOURCE, function () { self.setOpen(false); });
        this.on(K.PLUGIN_READY, function () { self.bind(); });
      },
      rendered: function () { this.hide(); this.bind(); },
      bind: function () {
        var self = this;
        var el = this.domElement();
        if (!el || this.bound) return;
        this.bound = true;
        global.document.addEventListener('keydown', function (e) {
          if (self.open && !self.native && (e.key === 'Escape' || e.keyCode === 27)) self.setOpen(false);
        });
        Array.prototype.forEach.call(el.querySelectorAll('[data-item]'), function (a) {
          a.addEventListener('click', function (e) {
            e.preventDefault();
            self.setOpen(false);
            ZMR.publish(K.CLICK_MENU, { target: ZMR.getPluginName(), action: { objectName: a.getAttribute('data-item') } }, true);
          });
        });
      },
      // The plug-in opens the menu as the window system's, over the engine's output, which stays. Without it
      // the page's own menu opens; the output would cover it, so that counts as a popup while open.
      setOpen: function (open) {
        if (open === this.open) return;
        var plugin = this.Plugin();
        if (open && plugin && typeof plugin.showMoreMenu === 'function') {
          this.open = true;
          this.native = true;
          this.connectNative(plugin);
          plugin.showMoreMenu(JSON.stringify(this.items()), this.anchor().x, this.anchor().y);
          return;
        }
        this.open = open;
        if (this.native) { this.native = false; return; }
        if (open) { this.show(); ZMR.publish(K.OPEN_POPUP, { type: 'more_menu' }, true); }
        else { this.hide(); ZMR.publish(K.CLOSE_POPUP, { type: 'more_menu' }, true); }
      },
      items: function () {
        var el = this.domElement();
        return Array.prototype.map.call(el ? el.querySelectorAll('[data-item]') : [], function (a) {
          return { id: a.getAttribute('data-item'), text: a.textContent };
        });
      },
      // The menu's bottom-right corner: the top-right of the "…" button.
      anchor: function () {
        var b = global.document.querySelector('.KavexUIPlayerMoreMenuButton button');
        var r = b ? b.getBoundingClientRect() : { right: 0, top: 0 };
        return { x: Math.round(r.right), y: Math.round(r.top) };
      },
      connectNative: function (plugin) {
        var self = this;
        if (this.nativeConnected) return;
        this.nativeConnected = true;
        if (plugin.moreMenuChosen && plugin.moreMenuChosen.connect) {
          plugin.moreMenuChosen.connect(function (id) {
            ZMR.publish(K.CLICK_MENU, { target: ZMR.getPluginName(), action: { objectName: String(id) } }, true);
          });
        }
        if (plugin.moreMenuClosed && plugin.moreMenuClosed.connect) {
          plugin.moreMenuClosed.connect(function () { self.open = false; self.native = false; });
        }
      }
    });
  });
})(window.KavexApp, window);
