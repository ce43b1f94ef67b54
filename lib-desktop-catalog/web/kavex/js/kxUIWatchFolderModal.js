// The watch-folder dialog: lists the watched folders, adds one through the
// host's folder chooser, and on Save indexes the folders added while it was
// open (on Cancel removes them again).
(function (ZMR) {
  'use strict';
  ZMR.createClass('grandchild', 'KavexUIWatchFolderModal', function (ns) {
    var Base = ns.KavexUIBaseModal;
    var C = ns.KavexMediaConstants;
    var T = C.TOPICS;

    function KavexUIWatchFolderModal(id) {
      var self = this;
      var s = (ZMR.getLocalizedStrings('KavexCatalogPlugin') || {}).WATCH_FOLDER || {};
      this.className = 'KavexUIWatchFolderModal';
      this.template = { ID: id, HEADER: s.HEADER || '', BODY: s.BODY || '', ADD: s.ADD || '', SETTINGS: s.SETTINGS || '',
        CANCEL: s.CANCEL || '', SAVE: s.SAVE || '' };
      this.strings = s;
      Base.call(this, id);
      this.htmlPrefix = 'qrc-media:/kavex/html/';
      this.folders = [];
      this.before = null;  // references listed when the dialog opened
      ZMR.subscribe(T.EDIT_WATCH_FOLDERS, function () { self.openDialog(); });
      ZMR.subscribe(T.WATCH_FOLDER_DATA, function (d) { self.takeFolders(d && d.folders); });
    }
    var P = KavexUIWatchFolderModal.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIWatchFolderModal;

    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var self = this;
      var el = this.domElement();
      if (!el) return;
      // Every match: Cancel is both the footer button and the close icon.
      var on = function (selector, fn) {
        Array.prototype.forEach.call(el.querySelectorAll(selector), function (b) {
          b.addEventListener('click', function (e) { e.preventDefault(); fn.call(self); });
        });
      };
      on('.watch-folder--add', this.addFolder);
      on('.watch-folder--save', this.save);
      on('.watch-folder--cancel', this.cancel);
      on('.watch-folder--settings', function () {
        this.cancel();
        ZMR.publish(ZMR._k.SWITCH_APP, { target: ZMR.PLUGINS.SETTINGS });
      });
    };

    P.openDialog = function () {
      this.before = null;
      this.open();
    };

    P.ref = function (f) { return String(f.watch_reference_number); };

    // The first list after opening is what was there before; later ones may hold additions.
    P.takeFolders = function (folders) {
      var self = this;
      this.folders = Array.isArray(folders) ? folders : [];
      if (this.isOpen() && this.before === null) {
        this.before = {};
        this.folders.forEach(function (f) { self.before[self.ref(f)] = true; });
      }
      this.renderList();
    };

    P.added = function () {
      var self = this;
      if (!this.before) return [];
      return this.folders.filter(function (f) { return !self.before[self.ref(f)]; });
    };

    P.renderList = function () {
      var el = this.domElement();
      var list = el && el.querySelector('.watch-folder--list');
      if (!list) return;
      var self = this;
      list.textContent = '';
      this.folders.forEach(function (f) {
        var row = document.createElement('li');
        row.className = 'watch-folder--row' + (f.missing ? ' missing' : '');
        row.textContent = ZMR.classes.KavexUrl.readablePath(f.watch_path);
        if (f.missing) {
          var note = document.createElement('span');
          note.className = 'watch-folder--missing';
          note.textContent = ' ' + (self.strings.MISSING || '');
          row.appendChild(note);
        }
        list.appendChild(row);
      });
    };

    P.addFolder = function () {
      var host = ZMR.Interop();
      // The host's chooser hands the folder to the plug-in, which adds it; the new list comes back.
      if (host && host.getWatchFolder) host.getWatchFolder(false);
    };

    P.save = function () {
      this.added().forEach(function (f) {
        if (f.missing) return;
        ZMR.publish(T.START_INDEXING, { path: f.watch_path }, true);
      });
      this.before = null;
      this.close();
      ZMR.publish(T.CHANGE_VIEW, C.VIEWS.RECENT);
    };

    P.cancel = function () {
      this.added().forEach(function (f) {
        ZMR.publish(T.CANCEL_ADD_MEDIA, { watch_reference_number: f.watch_reference_number }, true);
      });
      this.before = null;
      this.close();
    };

    ns.KavexUIWatchFolderModal = KavexUIWatchFolderModal;
  });
})(window.KavexApp);
