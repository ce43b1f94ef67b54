// Generic drop-down list; children say what a chosen option does.
(function (ZMR) {
  'use strict';
  ZMR.createClass('child', 'KavexUIBaseDropDown', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    function KavexUIBaseDropDown(id) {
      var self = this;
      this.className = this.className || 'KavexUIBaseDropDown';
      this.htmlPrefix = 'qrc-desktop:/kavex/html/';
      this.options = this.options || [];
      this.template = this.template || { LABEL: '', ALL: '' };
      Base.call(this, id, this.htmlPrefix);
      ZMR.subscribe(ZMR._k.PLUGIN_READY, function () { self.fillOptions(); });
    }
    KavexUIBaseDropDown.prototype = Object.create(Base.prototype);
    KavexUIBaseDropDown.prototype.constructor = KavexUIBaseDropDown;
    KavexUIBaseDropDown.prototype.fillOptions = function () {
      var self = this;
      var el = this.domElement();
      var list = el && el.querySelector('ul');
      if (!list) return;
      list.innerHTML = '';
      this.options.forEach(function (option) {
        var item = document.createElement('li');
        item.className = 'context-menu--item';
        var link = document.createElement('a');
        link.className = 'context-menu--link KXJSDroDownOption';
        link.setAttribute('data-option', option.value);
        link.textContent = option.label;
        link.addEventListener('click', function (e) { self.optionSelected(option.value, e); });
        item.appendChild(link);
        list.appendChild(item);
      });
    };
    KavexUIBaseDropDown.prototype.optionSelected = function () {
      throw new Error('Override this function in child class');
    };
    KavexUIBaseDropDown.prototype.hideLabel = function () {
      var label = this.domElement() && this.domElement().querySelector('.drop-down--label');
      if (label) label.style.display = 'none';
    };
    KavexUIBaseDropDown.prototype.customizeStyles = function (css) {
      var el = this.domElement();
      if (el && css) Object.keys(css).forEach(function (k) { el.style[k] = css[k]; });
    };
    KavexUIBaseDropDown.prototype.updateSelectedItem = function (text) {
      var selected = this.domElement() && this.domElement().querySelector('.drop-down--selected');
      if (selected) selected.textContent = text;
    };
    ns.KavexUIBaseDropDown = KavexUIBaseDropDown;
  });
})(window.KavexApp);
