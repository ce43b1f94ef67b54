// Anchor-targeted modal dialog; menus are off while it is open.
(function (ZMR) {
  'use strict';
  ZMR.createClass('child', 'KavexUIBaseModal', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIBaseModal(id) {
      var self = this;
      this.className = this.className || 'KavexUIBaseModal';
      this.htmlPrefix = 'qrc-desktop:/kavex/html/';
      this.template = this.template || { ID: id, HEADER: '', BODY: '', FOOTER: '' };
      this._open = false;
      Base.call(this, id, this.htmlPrefix);
      ZMR.subscribe(ZMR._k.PLUGIN_READY, function () { self.bindClose(); });
      ZMR.subscribe(ZMR._k.SWITCH_APP, function () { self.close(); });
    }
    var P = KavexUIBaseModal.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIBaseModal;
    P.bindClose = function () {
      var self = this;
      var el = this.domElement();
      if (!el) return;
      Array.prototype.forEach.call(el.querySelectorAll('.KavexJSBaseModalClose, .close-modal'), function (c) {
        c.addEventListener('click', function (e) { e.preventDefault(); self.close(); });
      });
    };
    P._enableMenus = function (on) {
      var menu = ZMR.Menu();
      if (menu && typeof menu.enableAllMenus === 'function') menu.enableAllMenus(on);
    };
    P.isOpen = function () { return this._open; };
    P.open = function () {
      if (this._open) return;
      ZMR.publish(ZMR._k.OPEN_MODAL, { id: this.id() }, true);
      window.location.hash = '#' + this.id() + '-modal';
      this._open = true;
      this._enableMenus(false);
    };
    P.close = function () {
      if (!this._open) return;
      // A modal opened meanwhile (an error shown as a dialog closes) stays shown.
      if (window.location.hash === '#' + this.id() + '-modal') window.location.hash = '#close';
      this._open = false;
      ZMR.publish(ZMR._k.CLOSE_MODAL, { id: this.id() }, true);
      this._enableMenus(true);
    };
    P.closeSilently = function () {
      window.location.hash = '#close';
      this._open = false;
    };
    ns.KavexUIBaseModal = KavexUIBaseModal;
  });
})(window.KavexApp);
