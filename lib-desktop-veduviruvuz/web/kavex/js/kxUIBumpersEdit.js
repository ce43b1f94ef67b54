// The outro editor: the outro catalogue as tiles (the first for no outro), what the story will end with,
// preview, apply and cancel.
(function (ZMR, global) {
  'use strict';
  var UI = global.KavexStoryUI;

  ZMR.createClass('grandchild', 'KavexUIBumpersEdit', function (ns) {
    var C = ns.KavexStoryConstants;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };

    define('KavexUIBumpersEditView', {
      init: function () {
        var self = this;
        this.on(C.USER_OPEN_BUMPERS, function () { self.show(); });
        this.on(C.USER_CLOSE_BUMPERS, function () { self.hide(); });
        this.on(C.USER_OPEN_MOMENT, function () { self.hide(); });
      },
      rendered: function () { this.hide(); }
    });

    define('KavexUIBumpersSourceBin', {
      init: function () {
        var self = this;
        this.tiles = {};
        this.serial = 0;
        this.selected = null;
        this.bundle(C.MODEL_PUBLISH_BUMPERS, function (b) { self.bumpers = b; self.render(); });
        this.on(C.MODEL_SELECT_BUMPER, function (d) { self.mark(d && d.id); });
        this.on(C.USER_SELECT_BUMPER, function (d) { self.mark(d && d.id); });
      },
      rendered: function () { this.render(); },
      render: function () {
        var self = this;
        if (!this.q('.bumpers--tiles')) return;
        var ids = [String(C.NO_OUTRO)].concat(this.bumpers ? this.bumpers.getCatalogIds() : []);
        ids.forEach(function (id) {
          if (self.tiles[id]) return;
          var tile = self.appendChildMoleculeToElement(self.id() + '-b' + (self.serial++), 'KavexUIBumpersSourceBinItem', '.bumpers--tiles');
          if (!tile) return;
          self.tiles[id] = tile;
          tile.setItem(Number(id), id === String(C.NO_OUTRO) ? null : self.bumpers.getCatalogItem(id));
        });
        this.mark(this.selected);
      },
      mark: function (id) {
        var self = this;
        this.selected = id;
        Object.keys(this.tiles).forEach(function (k) { self.tiles[k].setSelected(String(id) === k); });
      }
    });

    define('KavexUIBumpersSourceBinItem', {
      template: function (id) { return { ID: id }; },
      events: ['click'],
      init: function () { this.outroId = null; this.item = null; },
      setItem: function (id, item) { this.outroId = id; this.item = item; this.paint(); },
      rendered: function () { this.paint(); },
      setSelected: function (on) { var el = this.domElement(); if (el) el.classList.toggle('is-selected', on === true); },
      paint: function () {
        var label = this.q('.bumper--label'), img = this.q('.bumper--banner');
        if (this.outroId === C.NO_OUTRO) {
          if (label) label.textContent = UI.text('BUMPERS.NONE');
          if (img) img.style.display = 'none';
          return;
        }
        if (!this.item) return;
        if (label) label.textContent = '';
        var url = UI.fileUrl(this.item.banner ? String(this.item.folder_path || '') + '/' + String(this.item.banner) : '');
        if (img && url) img.setAttribute('src', url);
      },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (this.outroId !== null) ZMR.publish(C.USER_SELECT_BUMPER, { id: this.outroId });
      }
    });

    define('KavexUIBumpersVideoBar', {
      init: function () {
        var self = this;
        this.on(C.MODEL_SELECT_BUMPER, function (d) { self.paint(d && d.id); });
        this.on(C.USER_SELECT_BUMPER, function (d) { self.paint(d && d.id); });
      },
      paint: function (id) {
        var el = this.q('.bumpers--bar-text');
        if (el) el.textContent = Number(id) === C.NO_OUTRO ? UI.text('BUMPERS.WITHOUT') : UI.text('BUMPERS.WITH');
      }
    });

    define('KavexUIBumpersPreviewButton', {
      template: function (id) { return { ID: id, PREVIEW: UI.text('ACTIONS.PREVIEW'), PAUSE: UI.text('BUMPERS.PAUSE') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.playing = false;
        this.on(C.MODEL_PAUSE_BUMPER, function () { self.playing = false; self.paint(); });
        this.on(C.USER_CLOSE_BUMPERS, function () { self.playing = false; self.paint(); });
        this.on(C.MODEL_PLAY_PAUSE_BUMPER, function () { self.playing = !self.playing; self.paint(); });
      },
      paint: function () { var el = this.domElement(); if (el) el.classList.toggle('is-playing', this.playing); },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        this.playing = !this.playing;
        this.paint();
        ZMR.publish(this.playing ? C.USER_PREVIEW_BUMPER : C.USER_PAUSE_BUMPER, {});
      }
    });

    UI.button(ns, 'KavexUIBumpersDoneButton', 'MANUAL.APPLY', function () { ZMR.publish(C.USER_APPLY_BUMPERS, {}); });
    UI.button(ns, 'KavexUIBumpersCancelButton', 'MANUAL.CANCEL', function () { ZMR.publish(C.USER_CLOSE_BUMPERS, {}); });
  });
})(window.KavexApp, window);
