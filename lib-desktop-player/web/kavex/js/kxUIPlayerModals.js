// The player's dialogs: saving a clip (with its export options), a failed clip, saving a frame, and the
// telemetry gauges. The storyteller opens the save dialog for its stories through "qrc-player:".
(function (ZMR, global) {
  'use strict';
  var UI = global.KavexPlayerUI;

  var num = ZMR.toNumber;
  function fps(rate, scale) { return num(rate, 0) > 0 ? Math.round(num(scale, 0) / num(rate, 0)) : 0; }
  function option(value, text, bold) {
    var o = document.createElement('option');
    o.value = value;
    o.textContent = text;
    if (bold) o.className = 'export--recommended';
    return o;
  }

  ZMR.createClass('grandchild', 'KavexPlayerModals', function (ns) {
    var C = ns.KavexPlayerConstants;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };
    var Playlist = ns.KavexPlayerPlaylist || global.KavexPlayerPlaylist;

    // The export drop-down of the save dialog, and the custom size and rate drop-downs under it.
    // The host shows a saved file in its folder.
    function revealer() {
      var host = ZMR.Interop();
      return host && typeof host.showInFolder === 'function' ? host : null;
    }
    function revealFile(path) {
      var host = revealer();
      if (host && path) host.showInFolder(String(path));
    }

    var ExportOptions = define('KavexUIPlayerExportOptions', {
      template: function (id) {
        return { ID: id, FORMAT: UI.text('SAVE.FORMAT'), RESOLUTION: UI.text('SAVE.RESOLUTION'),
          FRAME_RATE: UI.text('SAVE.FRAME_RATE') };
      },
      init: function () {
        var self = this;
        this.formats = null;
        this.on(C.MODEL_START_CLIP_SAVE, function () { self.fill(); });
        this.on(C.START_SAVE_STORYBOARD, function (d) { self.fill(d && d.format); });
        this.on(C.DISPLAY_EXPORT_OPTIONS, function (d) { self.showCustom(!!d && d.key === C.CUSTOM_KEY); });
      },
      rendered: function () {
        var self = this;
        var on = function (cls, fn) {
          var sel = self.q(cls);
          if (sel) sel.addEventListener('change', function () { fn.call(self, sel.value); });
        };
        on('.export--format', this.chooseFormat);
        on('.export--resolution', this.chooseResolution);
        on('.export--rate', this.chooseRate);
        this.showCustom(false);
      },
      channelValue: function (key) {
        var channel = ns.KavexSynchronousChannel ? new ns.KavexSynchronousChannel() : null;
        return channel ? num(channel.getValue(key), 0) : 0;
      },
      // The engine's suggested export format and the highest format of the source.
      read: function () {
        return { height: this.channelValue(20), width: this.channelValue(21), rate: this.channelValue(22),
          scale: this.channelValue(23), highestRate: this.channelValue(28), highestScale: this.channelValue(29),
          highestWidth: this.channelValue(30), highestHeight: this.channelValue(31) };
      },
      // The suggested format is the engine's, or the one the save names (a story's, from its moments' media).
      fill: function (suggested) {
        var f = this.formats = this.read();
        if (suggested && num(suggested.width, 0) > 0 && num(suggested.height, 0) > 0) {
          ['width', 'height', 'rate', 'scale'].forEach(function (k) { f[k] = num(suggested[k], f[k]); });
          f.highestHeight = Math.max(num(f.highestHeight, 0), f.height);
          if (fps(f.rate, f.scale) > fps(f.highestRate, f.highestScale)) { f.highestRate = f.rate; f.highestScale = f.scale; }
        }
        var format = this.q('.export--format');
        if (format) {
          format.textContent = '';
          format.appendChild(option(C.SOURCE_KEY, UI.text('SAVE.SOURCE_FORMAT',
            { RESOLUTION: ExportOptions.resolutionLabel(f.width, f.height), FPS: fps(f.rate, f.scale) })));
          if (ExportOptions.offersRecommended(ZMR.getPluginName(), f)) {
            format.appendChild(option(C.RECOMMENDED_KEY, UI.text('SAVE.RECOMMENDED'), true));
          }
          format.appendChild(option(C.CUSTOM_KEY, UI.text('SAVE.CUSTOM')));
          format.value = C.SOURCE_KEY;
        }
        var res = this.q('.export--resolution');
        if (res) {
          res.textContent = '';
          ExportOptions.resolutions(f).forEach(function (r) {
            res.appendChild(option(r.width + 'x' + r.height, r.label));
          });
          // The suggested size, or the nearest offered below it (the smallest when none is).
          var offered = ExportOptions.resolutions(f);
          var pick = offered.filter(function (r) { return r.height === f.height; });
          var exact = pick.filter(function (r) { return r.width === f.width; });
          var below = offered.filter(function (r) { return r.height <= f.height; });
          var chosen = exact[0] || pick[0] || below[0] || offered[offered.length - 1];
          if (chosen) res.value = chosen.width + 'x' + chosen.height;
        }
        var rate = this.q('.export--rate');
        if (rate) {
          rate.textContent = '';
          ExportOptions.rates(f).forEach(function (r) { rate.appendChild(option(String(r), UI.text('SAVE.FPS', { FPS: r }))); });
          rate.value = String(fps(f.rate, f.scale));
        }
        this.showCustom(false);
        ZMR.publish(C.CHANGE_EXPORT_OPTIONS, { height: f.height, width: f.width, rate: f.rate, scale: f.scale });
      },
      showCustom: function (on) {
        var holder = this.q('.export--custom');
        if (holder) holder.style.display = on ? '' : 'none';
      },
      // The dialog merges every choice into its options: going back to the source format takes back what an
      // earlier choice merged in, and the custom entry takes the size and rate its drop-downs show.
      chooseFormat: function (key) {
        var f = this.formats || this.read();
        if (key === C.RECOMMENDED_KEY) ZMR.publish(C.CHANGE_EXPORT_OPTIONS, { height: 1080, width: 1920, scale: 30000, rate: 1001 });
        else if (key === C.SOURCE_KEY) ZMR.publish(C.CHANGE_EXPORT_OPTIONS, { height: f.height, width: f.width, rate: f.rate, scale: f.scale });
        else if (key === C.CUSTOM_KEY) {
          var res = this.q('.export--resolution'), rate = this.q('.export--rate');
          if (res && res.value) this.chooseResolution(res.value);
          if (rate && rate.value) this.chooseRate(rate.value);
        }
        ZMR.publish(C.DISPLAY_EXPORT_OPTIONS, { key: key });
      },
      chooseResolution: function (value) {
        var m = /^(\d+)x(\d+)$/.exec(String(value));
        if (m) ZMR.publish(C.CHANGE_EXPORT_OPTIONS, { width: Number(m[1]), height: Number(m[2]) });
      },
      chooseRate: function (value) {
        var r = Math.round(num(value, 0));
        if (r > 0) ZMR.publish(C.CHANGE_EXPORT_OPTIONS, { rate: 1001, scale: r * 1000 });
      }
    });
    ExportOptions.resolutionLabel = function (width, height) {
      var w = num(width, 0);
      if (w === 4000) return '4k (4:3)';
      if (w >= 3000) return '4k (16:9)';
      if (w >= 2700) return '2.7k';
      return num(height, 0) + 'p';
    };
    // The player alone suggests 1080p at 30 for sources above it or at another rate.
    ExportOptions.offersRecommended = function (plugin, f) {
      return plugin === 'KavexPlayerPlugin' && (f.height > 1080 || (f.height === 1080 && fps(f.rate, f.scale) !== 30));
    };
    ExportOptions.resolutions = function (f) {
      var top = Math.max(num(f.highestHeight, 0), num(f.height, 0));
      return Playlist.EXPORT_RESOLUTIONS.filter(function (r) { return r.height <= top; });
    };
    ExportOptions.rates = function (f) {
      var top = fps(f.highestRate, f.highestScale);
      return C.FRAME_RATES.filter(function (r) { return r <= top; });
    };

    // Saving a clip (or, for the storyteller, a story): a title, the export options, progress, done.
    define('KavexUIPlayerClipSaveModal', {
      template: function (id) {
        return { ID: id, HEADER: UI.text('SAVE.HEADER'), TITLE: UI.text('SAVE.TITLE'), CANCEL: UI.text('SAVE.CANCEL'),
          SAVE: UI.text('SAVE.SAVE'), CLOSE: UI.text('SAVE.CLOSE'), DONE: UI.text('SAVE.DONE'),
          LENGTH: UI.text('CLIP.LENGTH'), REVEAL: UI.text('SAVE.SHOW_IN_FOLDER') };
      },
      init: function () {
        var self = this;
        this.mode = 'clip';
        this.state = 'idle';
        this.edit = null;
        this.options = {};
        this.on(C.MODEL_START_CLIP_SAVE, function (d) { self.begin('clip', d || {}); });
        this.on(C.START_SAVE_STORYBOARD, function (d) { self.begin('story', d || {}); });
        // The free name is usually known before the clip's thumbnail opens the dialog.
        this.suggested = '';
        this.on(C.START_CLIP_SAVE, function () { self.suggested = ''; });
        this.on(C.SUGGESTED_FILE_NAME, function (d) {
          if (!d || d.purpose === 'frame') return;
          self.suggested = String(d.file_name || '');
          var title = self.q('.clip-save--title');
          if (title && self.state === 'editing' && !title.value) title.value = self.suggested;
        });
        this.on(C.CHANGE_EXPORT_OPTIONS, function (d) {
          Object.keys(d || {}).forEach(function (k) { self.options[k] = d[k]; });
        });
        var progress = function (d) { self.progress(d); };
        this.on(C.CLIP_PROGRESS, progress);
        this.on(C.EXPORT_PROGRESS, progress);
        this.on(C.CLIP_FAILED, function () { if (self.isOpen()) { self.state = 'idle'; self.close(); } });
        this.on(C.MODEL_CLIP_SAVED, function (d) { self.saved(d && d.media); });
      },
      // Done: where the file went, and a way to it.
      saved: function (media) {
        this.savedPath = media && media.file_path ? String(media.file_path) : '';
        var done = this.q('.clip-save--finished');
        if (done) done.textContent = this.savedPath ? UI.text('SAVE.SAVED_TO', { PATH: this.savedPath }) : UI.text('SAVE.DONE');
        this.setState('done');
      },
      rendered: function () {
        var self = this;
        var on = function (cls, fn) {
          var b = self.q(cls);
          if (b) b.addEventListener('click', function (e) { e.preventDefault(); fn.call(self); });
        };
        on('.clip-save--save', this.save);
        on('.clip-save--cancel', this.cancel);
        on('.clip-save--close', this.finish);
        on('.clip-save--reveal', function () { revealFile(this.savedPath); });
        on('.kxl-modal--close', this.cancel);
        this.setState('idle');
      },
      begin: function (mode, d) {
        this.mode = mode;
        this.edit = d.edit || null;
        this.options = {};
        var title = this.q('.clip-save--title');
        if (title) { title.value = d.title ? String(d.title) : this.suggested; title.classList.remove('is-error'); }
        var img = this.q('.clip-save--thumbnail');
        var url = UI.jpegUrl(d.thumbnail && typeof d.thumbnail === 'object' ? d.thumbnail.jpgbytes : d.thumbnail);
        if (img) { if (url) img.setAttribute('src', url); else img.removeAttribute('src'); }
        var length = this.q('.clip-save--length');
        if (length) length.textContent = this.edit ? UI.formatClipTime(this.edit.duration) : '';
        var header = this.q('.kxl-modal--header');
        if (header) header.textContent = UI.text(mode === 'story' ? 'SAVE.STORY_HEADER' : 'SAVE.HEADER');
        this.setState('editing');
        this.open();
      },
      setState: function (state) {
        this.state = state;
        var el = this.domElement();
        if (!el) return;
        ['editing', 'saving', 'done'].forEach(function (s) { el.classList.toggle('clip-save--' + s, s === state); });
        var show = function (cls, on) { var n = el.querySelector(cls); if (n) n.style.display = on ? '' : 'none'; };
        show('.clip-save--form', state === 'editing');
        show('.clip-save--save', state === 'editing');
        show('.clip-save--progress', state === 'saving');
        show('.clip-save--finished', state === 'done');
        show('.clip-save--close', state === 'done');
        show('.clip-save--reveal', state === 'done' && !!this.savedPath && !!revealer());
        show('.clip-save--cancel', state !== 'done');
      },
      // Only a title with something in it saves (one of blanks only would name the clip's file with blanks);
      // it is passed on as typed.
      save: function () {
        var title = this.q('.clip-save--title');
        var text = title ? title.value : '';
        if (String(text).replace(/\s+/g, '') === '') {
          if (title) title.classList.add('is-error');
          return;
        }
        var options = JSON.parse(JSON.stringify(this.options));
        this.setState('saving');
        this.progress({ numerator: 0, denominator: 100 });
        var edit = { title: text, custom_export_options: options };
        if (this.mode !== 'story') edit.edit = this.edit;
        ZMR.publish(C.SAVE_EDIT, edit);
      },
      progress: function (d) {
        if (this.state !== 'saving' || !d) return;
        var pct = num(d.denominator, 0) > 0 ? Math.round(100 * num(d.numerator, 0) / num(d.denominator, 0)) : 0;
        var bar = this.q('.clip-save--bar');
        if (bar) bar.style.width = Math.max(0, Math.min(100, pct)) + '%';
        var text = this.q('.clip-save--percent');
        if (text) text.textContent = UI.text('SAVE.SAVING', { PERCENT: Math.max(0, Math.min(100, pct)) });
      },
      cancel: function () {
        if (this.state === 'done') { this.finish(); return; }
        // The storyteller cancels a story's save, exporting or not, as a stopped edit.
        if (this.mode === 'story') ZMR.publish(C.STOP_EDIT, { cancel: true });
        else if (this.state === 'saving') ZMR.publish(C.CANCEL_CLIP_SAVE, {});
        this.state = 'idle';
        this.close();
      },
      finish: function () {
        this.state = 'idle';
        this.close();
        if (this.mode === 'clip') ZMR.publish(C.STOP_EDIT, { cancel: false });
      }
    }, 'KavexUIBaseModal');

    define('KavexUIPlayerClipErrorModal', {
      template: function (id) {
        return { ID: id, HEADER: UI.text('ERROR.HEADER'), TEXT: UI.text('ERROR.TEXT'), CLOSE: UI.text('ERROR.CLOSE') };
      },
      init: function () {
        var self = this;
        this.on(C.CLIP_FAILED, function () { self.open(); });
      },
      rendered: function () {
        var self = this;
        Array.prototype.forEach.call(this.domElement().querySelectorAll('.clip-error--close, .kxl-modal--close'), function (b) {
          b.addEventListener('click', function (e) {
            e.preventDefault();
            self.close();
            ZMR.publish(C.STOP_EDIT, { cancel: true });
          });
        });
      }
    }, 'KavexUIBaseModal');

    define('KavexUIPlayerExtractFrameModal', {
      template: function (id) {
        return { ID: id, HEADER: UI.text('FRAME.HEADER'), TITLE: UI.text('FRAME.TITLE'), SAVING: UI.text('FRAME.SAVING'),
          CANCEL: UI.text('FRAME.CANCEL'), SAVE: UI.text('FRAME.SAVE'), CLOSE: UI.text('FRAME.CLOSE'),
          REVEAL: UI.text('SAVE.SHOW_IN_FOLDER') };
      },
      init: function () {
        var self = this;
        this.saving = false;
        this.on(C.START_EXTRACT_FRAME, function () { self.begin(); });
        this.on(C.PUSH_THUMBNAILS, function (d) {
          if (!self.isOpen() || !d || d.purpose !== 'frame') return;
          var img = self.q('.frame-save--thumbnail');
          var url = UI.jpegUrl(d.jpgbytes);
          if (img && url) img.setAttribute('src', url);
        });
        this.on(C.SUGGESTED_FILE_NAME, function (d) {
          var title = self.q('.frame-save--title');
          if (title && d && d.purpose === 'frame' && self.isOpen() && !title.value) title.value = String(d.file_name || '');
        });
        this.on(C.MODEL_EXTRACTED_FRAME, function (d) { if (self.isOpen()) self.saved(d && d.media); });
        this.on(C.CLIP_FAILED, function (d) { if (d && d.frame && self.isOpen()) { self.saving = false; self.close(); } });
        this.on(C.SET_SOURCE, function () { if (self.isOpen() && !self.saving) self.close(); });
      },
      rendered: function () {
        var self = this;
        var on = function (cls, fn) {
          Array.prototype.forEach.call(self.domElement().querySelectorAll(cls), function (b) {
            b.addEventListener('click', function (e) { e.preventDefault(); fn.call(self); });
          });
        };
        on('.frame-save--save', this.save);
        on('.frame-save--cancel, .kxl-modal--close, .frame-save--close', this.cancel);
        on('.frame-save--reveal', function () { revealFile(this.savedPath); });
        this.setSaving(false);
      },
      // Saved: the dialog stays to say where the photo went.
      saved: function (media) {
        this.saving = false;
        this.savedPath = media && media.file_path ? String(media.file_path) : '';
        var done = this.q('.frame-save--finished');
        if (done) done.textContent = UI.text('FRAME.SAVED_TO', { PATH: this.savedPath });
        this.setState('done');
      },
      begin: function () {
        var title = this.q('.frame-save--title');
        if (title) { title.value = ''; title.classList.remove('is-error'); }
        var img = this.q('.frame-save--thumbnail');
        if (img) img.removeAttribute('src');
        this.savedPath = '';
        this.setSaving(false);
        this.open();
      },
      setSaving: function (on) {
        this.saving = on;
        this.setState(on ? 'saving' : 'editing');
      },
      setState: function (state) {
        this.state = state;
        var self = this;
        var show = function (cls, on) { var n = self.q(cls); if (n) n.style.display = on ? '' : 'none'; };
        show('.frame-save--title-row', state !== 'done');
        show('.frame-save--progress', state === 'saving');
        show('.frame-save--save', state === 'editing');
        show('.frame-save--cancel', state !== 'done');
        show('.frame-save--finished', state === 'done');
        show('.frame-save--close', state === 'done');
        show('.frame-save--reveal', state === 'done' && !!this.savedPath && !!revealer());
      },
      // Only a title with something in it saves: it names the photo's file, which blanks alone cannot.
      save: function () {
        var title = this.q('.frame-save--title');
        var text = title ? title.value : '';
        if (String(text).replace(/\s+/g, '') === '') {
          if (title) title.classList.add('is-error');
          return;
        }
        this.setSaving(true);
        ZMR.publish(C.SUBMIT_EXTRACT_FRAME, { title: text });
      },
      cancel: function () {
        if (!this.saving && this.state !== 'done') ZMR.publish(C.CANCEL_EXTRACT_FRAME, {});
        this.saving = false;
        this.close();
      }
    }, 'KavexUIBaseModal');

    // One checkbox per gauge; playback pauses while the dialog is open.
    define('KavexUIPlayerTelemetryModal', {
      template: function (id) {
        return { ID: id, HEADER: UI.text('TELEMETRY.HEADER'), TEXT: UI.text('TELEMETRY.TEXT'), CLOSE: UI.text('TELEMETRY.CLOSE') };
      },
      init: function () {
        var self = this;
        this.playing = false;
        this.resume = false;
        this.gauges = [];
        this.on(C.USER_START_VIDEO, function () { self.playing = true; });
        this.on(C.STOP_VIDEO, function () { self.playing = false; });
        this.on(C.MODEL_STOP_VIDEO, function () { self.playing = false; });
        this.on(C.SET_SOURCE, function () { self.playing = false; if (self.isOpen()) self.close(); });
        this.on(C.UPDATE_TELEMETRY, function () { self.begin(); });
        this.on(C.MODEL_UPDATE_TELEMETRY, function (d) { if (d && Array.isArray(d.gauges)) self.render(d.gauges); });
      },
      rendered: function () {
        var self = this;
        Array.prototype.forEach.call(this.domElement().querySelectorAll('.telemetry--close, .kxl-modal--close'), function (b) {
          b.addEventListener('click', function (e) { e.preventDefault(); self.end(); });
        });
      },
      begin: function () {
        this.resume = this.playing;
        if (this.playing) ZMR.publish(C.STOP_VIDEO, {});
        this.open();
      },
      render: function (gauges) {
        var self = this;
        var list = this.q('.telemetry--list');
        this.gauges = gauges.map(function (g) { return { gauge_name: String(g.gauge_name), visible: g.visible === true }; });
        if (!list) return;
        list.textContent = '';
        gauges.forEach(function (g, i) {
          var row = document.createElement('label');
          row.className = 'telemetry--gauge';
          var box = document.createElement('input');
          box.setAttribute('type', 'checkbox');
          box.checked = g.visible === true;
          box.addEventListener('change', function () {
            self.gauges[i].visible = box.checked;
            ZMR.publish(C.SELECT_TELEMETRY_GAUGE, { gauges: JSON.parse(JSON.stringify(self.gauges)) });
          });
          var name = document.createElement('span');
          name.textContent = String(g.gauge_localized_name || g.gauge_name);
          row.appendChild(box);
          row.appendChild(name);
          list.appendChild(row);
        });
      },
      end: function () {
        this.close();
        ZMR.publish(C.UPDATE_TELEMETRY_CANCEL, {});
        if (this.resume) ZMR.publish(C.USER_START_VIDEO, {});
        this.resume = false;
      }
    }, 'KavexUIBaseModal');
  });
})(window.KavexApp, window);
