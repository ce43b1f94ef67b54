// One-line message bar with an optional call to action, icon and close button.
(function (ZMR) {
  'use strict';
  var TYPES = { INFO: 'kxl-flash--info', SUCCESS: 'kxl-flash--success',
    NOTIFICATION: 'kxl-flash--notification', WARNING: 'kxl-flash--warning' };
  ZMR.createClass('child', 'KavexUIBaseFlashMessage', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIBaseFlashMessage(id, htmlPrefix) {
      this.className = this.className || 'KavexUIBaseFlashMessage';
      this.template = { ID: id };
      this._message = '';
      this._cta = '';
      this._iconClass = '';
      this._flashTemplate = null;
      Base.call(this, id, htmlPrefix || 'qrc-desktop:/kavex/html/');
    }
    KavexUIBaseFlashMessage.TYPES = TYPES;
    var P = KavexUIBaseFlashMessage.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIBaseFlashMessage;
    P.setFlashMessage = function (text) { this._message = text; };
    P.setCtaMessage = function (text) { this._cta = text; };
    P.setIconClass = function (cls) { this._iconClass = cls; };
    P.setHtml = function (html, flashType) {
      if (this._flashTemplate === null && html) this._flashTemplate = html;
      if (!this._message || !this._flashTemplate) return;
      var el = this.domElement();
      if (!el) return;
      this.template = { ID: this.id(), FLASH_MESSAGE: this._message, FLASH_CTA: this._cta || '' };
      el.innerHTML = this.parseHtml(this._flashTemplate);
      var bar = el.firstElementChild || el;
      bar.classList.add(TYPES[flashType] || TYPES.INFO);
      var icon = el.querySelector('.kxl-flash--icon');
      if (icon && this._iconClass) this._iconClass.split(/\s+/).forEach(function (c) { if (c) icon.classList.add(c); });
      var self = this;
      this._ctaLink = el.querySelector('.kxl-flash--cta');
      this._closeIcon = el.querySelector('.kxl-flash--close');
      this._onCta = function (e) { self.performCta(e); };
      this._onClose = function () { self.hide(); };
      if (this._ctaLink) this._ctaLink.addEventListener('click', this._onCta);
      if (this._closeIcon) this._closeIcon.addEventListener('click', this._onClose);
      this.show();
    };
    P.performCta = function () {};
    P.hide = function () {
      Base.prototype.hide.call(this);
      if (this._ctaLink) this._ctaLink.removeEventListener('click', this._onCta);
      if (this._closeIcon) this._closeIcon.removeEventListener('click', this._onClose);
      this._ctaLink = this._closeIcon = null;
      this._message = '';
      this._cta = '';
      this._iconClass = '';
    };
    ns.KavexUIBaseFlashMessage = KavexUIBaseFlashMessage;
  });
})(window.KavexApp);
