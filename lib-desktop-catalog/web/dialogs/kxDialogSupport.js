// What the media library's dialogs share: their string tables and the modal markup they build.
// The dialogs' string tables lie beside their scripts, not in the page's own tables: the player
// and storyteller pages load the same dialogs from qrc-media (player-win.html, veduviruvuz.html),
// so the texts must travel with the scripts.
//
// Page use (after the framework scripts, before kxMediaDialogs.js and kxMediaShare.js):
//   KavexDialogSupport.Strings(name, folder)  string table "<folder><name>.i18n.<lang>_XX.json", English as fallback;
//                                             .load() reads it, .get('SECTION.KEY', {NAME: value}) gives plain text
//   KavexDialogSupport.el(tag, className, text)  an element whose text is set as text, never as markup
//   KavexDialogSupport.tx(tag, className, key, params) / .localize(root, strings)  texts filled in when shown
//   KavexDialogSupport.addStyle(id, css)          a style sheet put into the page once
//   KavexDialogSupport.buildModal(id)          the modal markup inside the element of that id (made when missing)
(function (ZMR, global) {
  'use strict';

  function Strings(name, folder) {
    if (!(this instanceof Strings)) return new Strings(name, folder);
    this.name = name;
    // A page's text has its "qrc-...:" prefixes mapped to file addresses; the host reads plain paths.
    this.folder = /^file:\/\//i.test(folder) ? decodeURI(String(folder).replace(/^file:\/\//i, '')) : folder;
    this._parsed = {};
  }
  Strings.prototype._languages = function () {
    var preferred = ZMR.getPreferredLanguage() || 'en';
    return preferred === 'en' ? ['en'] : [preferred, 'en'];
  };
  Strings.prototype._file = function (lang) { return this.name + '.i18n.' + lang + '_' + ZMR.getCurrentLocale() + '.json'; };
  Strings.prototype.load = function () {
    var self = this;
    this._languages().forEach(function (lang) { ZMR.readFile(self.folder + self._file(lang), function () {}); });
  };
  // The framework caches JSON files by name; tables are read from there, so a second load costs nothing.
  Strings.prototype._table = function (lang) {
    var text = ZMR.getFileFromCache('/' + this._file(lang));
    if (typeof text !== 'string' || text === '') return null;
    if (!this._parsed[lang] || this._parsed[lang].text !== text) {
      this._parsed[lang] = { text: text, table: ZMR.parseStringsFile(text) };
    }
    return this._parsed[lang].table;
  };
  Strings.prototype.loaded = function () { return this._table('en') !== null; };
  Strings.prototype.get = function (path, params) {
    var langs = this._languages();
    var text;
    for (var i = 0; i < langs.length && text === undefined; i++) {
      var node = this._table(langs[i]);
      String(path).split('.').forEach(function (p) { node = node && typeof node === 'object' ? node[p] : undefined; });
      if (typeof node === 'string') text = node;
    }
    if (text === undefined) text = path;
    return String(text).replace(/\{([A-Z0-9_]+)\}/g, function (whole, name) {
      return params && Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole;
    });
  };

  function el(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // The framework's modal markup (shown while "#<id>-modal" is the page's target).
  function buildModal(id) {
    var holder = document.getElementById(id);
    if (!holder) {
      holder = el('div');
      holder.id = id;
      document.body.appendChild(holder);
    }
    holder.textContent = '';
    var root = el('div', 'kxl-modal');
    root.id = id + '-modal';
    root.setAttribute('role', 'dialog');
    var dialog = el('div', 'kxl-modal--dialog');
    var close = el('a', 'kxl-modal--close icon icon-close');
    close.setAttribute('href', '#close');
    var header = el('header', 'kxl-modal--header');
    var body = el('div', 'kxl-modal--body');
    var footer = el('footer', 'kxl-modal--footer');
    dialog.appendChild(close);
    dialog.appendChild(header);
    dialog.appendChild(body);
    dialog.appendChild(footer);
    root.appendChild(dialog);
    holder.appendChild(root);
    return { holder: holder, root: root, close: close, header: header, body: body, footer: footer };
  }

  // An element whose text is the string at key, filled in by localize (tables load after the page starts).
  function tx(tag, className, key, params) {
    var e = el(tag, className);
    e.setAttribute('data-i18n', key);
    if (params) e.setAttribute('data-i18n-params', JSON.stringify(params));
    return e;
  }
  function localize(root, strings) {
    Array.prototype.forEach.call(root.querySelectorAll('[data-i18n]'), function (e) {
      var params = e.getAttribute('data-i18n-params');
      e.textContent = strings.get(e.getAttribute('data-i18n'), params ? JSON.parse(params) : undefined);
    });
  }

  function button(key, className, onClick) {
    var b = tx('button', 'kxl-button ' + className, key);
    b.setAttribute('type', 'button');
    b.addEventListener('click', function (e) { e.preventDefault(); if (!b.disabled) onClick(e); });
    return b;
  }

  // Only addresses the host may open: https pages.
  function openHttps(url) {
    var host = ZMR.Interop();
    if (!host || !host.openUrl || !/^https:\/\//i.test(String(url || ''))) return false;
    host.openUrl(String(url));
    return true;
  }

  // Thumbnails come from the media service's cache (file:) or the cloud (https:); nothing else is loaded.
  function setImage(img, url) {
    var u = String(url || '');
    if (/^(file|https|qrc):/i.test(u)) img.setAttribute('src', u);
    else img.removeAttribute('src');
  }

  // A style sheet of the dialogs' own, put into the page once.
  function addStyle(id, css) {
    if (document.getElementById(id)) return;
    var style = el('style', '', css);
    style.id = id;
    (document.head || document.body).appendChild(style);
  }

  global.KavexDialogSupport = { Strings: Strings, el: el, tx: tx, localize: localize, addStyle: addStyle, buildModal: buildModal, button: button, openHttps: openHttps,
    setImage: setImage };
})(window.KavexApp, window);
