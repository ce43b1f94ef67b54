// Base of the page components ("molecules"): template rendering, events, show/hide.
(function (ZMR) {
  'use strict';
  // _NAME_, with single '_' or '-' between parts (_NO_ALERTS_, _CTA-MESSAGE_); a doubled
  // separator ends one placeholder, so _A__B_ is two of them. The framework's own templates name
  // placeholders with hyphens (_CTA-MESSAGE_, _LOGIN-EMAIL_), and two placeholders side by side
  // would otherwise run together into one that nothing fills.
  var PLACEHOLDER = /_[A-Z0-9]+(?:[_-][A-Z0-9]+)*_/g;
  var PAGE_PLUGINS = ['KavexDevicesPlugin', 'KavexLoginPlugin', 'KavexCatalogPlugin', 'KavexPlayerPlugin',
    'KavexOSPlayerPlugin', 'KavexSettingsPlugin', 'KavexStoryPlugin'];

  ZMR.createClass('base', 'KavexUIBaseComponent', function (ns) {
    function KavexUIBaseComponent(id, htmlPrefix) {
      this.className = this.className || 'KavexUIBaseComponent';
      this.htmlPrefix = this.htmlPrefix || htmlPrefix || 'qrc:/kavex/html/';
      this.eventsOfInterest = this.eventsOfInterest || [];
      this.template = this.template || {};
      this.initialize(id);
    }
    var P = KavexUIBaseComponent.prototype;

    P.initialize = function (id) {
      var self = this;
      this._id = id;
      this._element = null;
      this.defaultAnimationOptions = { direction: 'left', duration: 400, complete: null };
      this._singleClickDeferred = false;
      this.hidden = true;
      var events = this.eventsOfInterest || [];
      var el = this.domElement();
      if (events.length && el) {
        events.forEach(function (name) {
          el.addEventListener(name, function (e) { self._dispatchEvent(e); });
        });
      }
    };

    P._dispatchEvent = function (e) {
      e.stopPropagation();
      if (e.type === 'click' && this.eventsOfInterest.indexOf('dblclick') >= 0) {
        this.deferSingleClickEvent(e);
        return;
      }
      if (e.type === 'dblclick') this._cancelSingleClick();
      var method = 'on' + e.type.charAt(0).toUpperCase() + e.type.substring(1);
      if (typeof this[method] === 'function') this[method](e);
    };

    P._cancelSingleClick = function () {
      if (this._singleClickTimer) clearTimeout(this._singleClickTimer);
      this._singleClickTimer = null;
      this._singleClickDeferred = false;
    };

    P.deferSingleClickEvent = function (e) {
      var self = this;
      this._cancelSingleClick();
      this._singleClickDeferred = true;
      this._singleClickTimer = setTimeout(function () {
        self._singleClickTimer = null;
        if (!self._singleClickDeferred) return;
        self._singleClickDeferred = false;
        if (typeof self.onClick === 'function') self.onClick(e);
      }, 200);
    };

    P.id = function () { return this._id; };
    P.domElement = function () {
      if (!this._element) this._element = document.getElementById(this._id);
      return this._element;
    };
    P.getHtmlPath = function (partial) {
      return this.htmlPrefix + this.className.replace(/^KavexUI/, 'kxUI') + (partial ? '_' + partial : '') + '.html';
    };

    // Values are escaped unless they are trusted translation markup; unknown placeholders stay visible.
    P.parseHtml = function (html) {
      var template = this.template || {};
      return String(html).replace(PLACEHOLDER, function (name) {
        var key = name.substring(1, name.length - 1);
        if (!Object.prototype.hasOwnProperty.call(template, key)) return name;
        var v = template[key];
        if (v === undefined || v === null) return name;
        return ZMR.isTrusted(v) ? v.html : ZMR.escapeHtml(v);
      });
    };

    P.getDefaultHtml = function () { return ''; };

    P.setHtml = function (html) {
      var el = this.domElement();
      if (!el) return;
      var source = html ? html : el.innerHTML;
      var content = this.parseHtml(source);
      el.innerHTML = content;
      if (content) ZMR.createMolecules(el, this.htmlPrefix);
    };

    P.onError = function (error) {
      if (!this.dataKey) { this.log('ERROR! Data key is not defined'); return; }
      if (!error || typeof error !== 'object' || !error.data || typeof error.data !== 'object') {
        this.log('ERROR! Payload does not conform to spec');
        return;
      }
      var entry = error.data[this.dataKey];
      if (!entry) { this.log('ERROR! Payload does not contain data key'); return; }
      var el = this.domElement();
      if (!el) return;
      var inputs = el.querySelectorAll('input');
      el.setAttribute('title', entry.error || '');
      Array.prototype.forEach.call(inputs, function (input) {
        input.classList.add('is-error');
        if (entry.reset) input.value = '';
        input.addEventListener('focus', function clear() {
          input.classList.remove('is-error');
          el.removeAttribute('title');
          input.removeEventListener('focus', clear);
        });
      });
    };

    P.hide = function () {
      var el = this.domElement();
      if (el) el.style.display = 'none';
      this.hidden = true;
    };
    P.show = function () {
      var el = this.domElement();
      if (el) el.style.display = '';
      this.hidden = false;
    };
    P.isHidden = function () { return this.hidden; };
    P.toggleShow = function () { if (this.hidden) this.show(); else this.hide(); };

    P._animate = function (element, options, sign, wantHidden) {
      var $ = window.jQuery;
      var $el = $(element);
      if ($el.is(':hidden') !== wantHidden) return;
      var o = $.extend({}, this.defaultAnimationOptions, options || {});
      var props = {};
      props[o.direction] = (sign > 0 ? '+=' : '-=') + '3000px';
      if (sign > 0) $el.show();
      $el.animate(props, o.duration, function () {
        if (sign < 0) $el.hide();
        if (typeof o.complete === 'function') o.complete();
      });
    };
    P.showAnimate = function (element, options) { this._animate(element, options, +1, true); };
    P.hideAnimate = function (element, options) { this._animate(element, options, -1, false); };

    P.restrictAlphaNum = function (element, options) {
      var $ = window.jQuery;
      if (!$ || !$.fn || typeof $.fn.alphanum !== 'function') {
        this.log('Error: Alphanum library not included in plugin');
        return;
      }
      $(element).alphanum($.extend({ allow: '-', allowNewline: false, allowCaseless: true, allowLatin: true,
        allowOtherCharSets: true }, options || {}));
    };

    P._makeChild = function (childId, childClass, attach) {
      var span = document.createElement('span');
      span.id = childId;
      span.className = childClass;
      attach(span);
      ZMR.createMolecules(span.parentNode || this.domElement(), this.htmlPrefix);
      return ZMR.molecules[childId];
    };
    P.appendChildMolecule = function (childId, childClass) {
      var el = this.domElement();
      return this._makeChild(childId, childClass, function (span) { el.appendChild(span); });
    };
    P.appendChildMoleculeToElement = function (childId, childClass, selector) {
      var target = this.domElement().querySelector(selector);
      return this._makeChild(childId, childClass, function (span) { target.appendChild(span); });
    };
    P.appendChildMoleculeAfterElement = function (childId, childClass, selector) {
      var target = this.domElement().querySelector(selector);
      return this._makeChild(childId, childClass, function (span) {
        target.parentNode.insertBefore(span, target.nextSibling);
      });
    };

    P.System = function () { return ZMR.Interop(); };
    P.log = function (msg, obj) {
      ZMR.log(obj !== undefined ? msg + ':  ' + JSON.stringify(obj) : msg, this.className);
    };
    P.Plugin = function () {
      var name = ZMR.getPluginName();
      return PAGE_PLUGINS.indexOf(name) >= 0 ? (ZMR.getPluginObject() || {}) : {};
    };
    P.OpenGL = function () { return window.KavexOpenGL; };

    ns.KavexUIBaseComponent = KavexUIBaseComponent;
  });

  // One component class from its members: its template placeholders (template(id)), the events its root
  // hears (events), set-up (init) and methods; templates come from htmlPrefix, from the file named after the
  // class or the one members.html names (components that differ only in their texts share one). The class gets on(topic,
  // fn) with the component as this, q/qa look-ups inside its root, click(selector, fn), and a rendered()
  // hook after each render.
  window.KavexUIComponents = {
    define: function (ns, name, members, htmlPrefix, baseName) {
      var Base = ns[baseName || 'KavexUIBaseComponent'];
      function Component(id) {
        this.className = name;
        this.template = members.template ? members.template.call(this, id) : { ID: id };
        this.eventsOfInterest = members.events ? members.events.slice() : [];
        Base.call(this, id, htmlPrefix);
        this.htmlPrefix = htmlPrefix;
        if (members.init) members.init.call(this);
      }
      var P = Component.prototype = Object.create(Base.prototype);
      P.constructor = Component;
      P.base = Base.prototype;
      P.on = function (topic, fn) {
        var self = this;
        ZMR.subscribe(topic, function (d) { fn.call(self, d); });
      };
      P.q = function (selector) { var el = this.domElement(); return el ? el.querySelector(selector) : null; };
      P.qa = function (selector) {
        var el = this.domElement();
        return el ? Array.prototype.slice.call(el.querySelectorAll(selector)) : [];
      };
      P.click = function (selector, fn) {
        var self = this;
        this.qa(selector).forEach(function (b) {
          b.addEventListener('click', function (e) { e.preventDefault(); e.stopPropagation(); fn.call(self, e, b); });
        });
      };
      P.setHtml = function (html) {
        Base.prototype.setHtml.call(this, html);
        if (typeof this.rendered === 'function') this.rendered();
      };
      if (members.html) {
        P.getHtmlPath = function (partial) {
          return this.htmlPrefix + members.html + (partial ? '_' + partial : '') + '.html';
        };
      }
      Object.keys(members).forEach(function (k) {
        if (k !== 'template' && k !== 'init' && k !== 'events' && k !== 'html') P[k] = members[k];
      });
      ns[name] = Component;
      return Component;
    }
  };
})(window.KavexApp);
