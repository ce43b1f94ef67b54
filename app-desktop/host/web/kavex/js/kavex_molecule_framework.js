// Class registry, page-wide publish/subscribe bus and component instantiation.
(function (global) {
  'use strict';

  var GENERATIONS = ['base', 'child', 'grandchild'];

  // Markup that the page trusts (translations); everything else is escaped on substitution.
  function TrustedMarkup(html) { this.html = String(html); }
  TrustedMarkup.prototype.toString = function () { return this.html; };

  function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function KavexMoleculeFramework() {
    this.classDefinitions = { base: {}, child: {}, grandchild: {} };
    this.classes = {};
    this._pubsub = {};
    this._subscriptionCounter = 0;
    this._serial = 100000000;
    this.molecules = {};
    this._pendingTemplates = {};
    this._pendingTotal = 0;
    this._completionCallbacks = [];
  }

  KavexMoleculeFramework.TrustedMarkup = TrustedMarkup;
  KavexMoleculeFramework.escapeHtml = escapeHtml;

  KavexMoleculeFramework.prototype.trusted = function (html) { return new TrustedMarkup(html); };
  KavexMoleculeFramework.prototype.isTrusted = function (v) { return v instanceof TrustedMarkup; };
  KavexMoleculeFramework.prototype.escapeHtml = escapeHtml;

  // Plain data helpers of the page modules (none uses this, so they may be taken off the object):
  // a deep copy of JSON data, a finite number or the fallback, and a bridge payload that comes as JSON
  // text or as the object itself (null when it is neither).
  KavexMoleculeFramework.prototype.copyData = function (v) {
    return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
  };
  KavexMoleculeFramework.prototype.toNumber = function (v, fallback) {
    var n = Number(v);
    return isFinite(n) ? n : fallback;
  };
  KavexMoleculeFramework.prototype.parseJSON = function (json) {
    if (json && typeof json === 'object') return json;
    try { return JSON.parse(json); } catch (e) { return null; }
  };

  // on(topic, fn) for one owner: fn runs with the owner as this and the topic's data, {} when it has none.
  KavexMoleculeFramework.prototype.subscriberOf = function (owner) {
    var self = this;
    return function (topic, fn) { self.subscribe(topic, function (d) { fn.call(owner, d || {}); }); };
  };

  KavexMoleculeFramework.prototype.createClass = function (generation, className, installer) {
    if (GENERATIONS.indexOf(generation) < 0) return;
    this.classDefinitions[generation][className] = installer;
  };

  KavexMoleculeFramework.prototype.populateNamespace = function () {
    var self = this;
    GENERATIONS.forEach(function (generation) {
      var defs = self.classDefinitions[generation];
      Object.keys(defs).forEach(function (name) {
        try {
          defs[name](self.classes);
        } catch (e) {
          self.log('ERROR: ' + e, name);
        }
      });
    });
  };

  KavexMoleculeFramework.prototype.publish = function (topic, data, synchronous, caller) {
    if (synchronous) {
      this.publishSync(topic, data, caller);
      return;
    }
    var self = this;
    setTimeout(function () { self.publishSync(topic, data, caller); }, 0);
  };

  KavexMoleculeFramework.prototype.publishSync = function (topic, data, caller) {
    var subs = this._pubsub[topic];
    if (!subs) return;
    // Subscribers added during this publication wait for the next one.
    var keys = Object.keys(subs);
    for (var i = 0; i < keys.length; i++) {
      var cb = subs[keys[i]];
      if (!cb) continue;
      try {
        cb(data);
      } catch (e) {
        this.log((e && e.stack ? e.stack : '') + ' ERROR: failed to execute subscriber method: ' + e,
                 caller || topic);
      }
    }
  };

  KavexMoleculeFramework.prototype.subscribe = function (topic, method) {
    var subs = this._pubsub[topic] || (this._pubsub[topic] = {});
    var key = 'i' + (this._subscriptionCounter++);
    subs[key] = method;
    return {
      remove: function () { delete subs[key]; }
    };
  };

  KavexMoleculeFramework.prototype.createMolecules = function (root, htmlPrefix, callback) {
    var self = this;
    if (!root || !root.querySelectorAll) return;
    var elements = root.querySelectorAll('[class^="KavexUI"]');
    var made = [];
    for (var i = 0; i < elements.length; i++) {
      var el = elements[i];
      // Already a component: a scan of its parent again (a child appended beside it) must not make a
      // second one on the same element.
      if (el.__kavexMolecule) continue;
      var className = el.getAttribute('class');
      var Cls = this.classes[className];
      if (typeof Cls !== 'function') continue;
      if (!el.id) el.id = className + (++this._serial);
      el.__kavexMolecule = true;
      try {
        var component = new Cls(el.id, htmlPrefix);
        this.molecules[el.id] = component;
        made.push(component);
      } catch (e) {
        this.log('ERROR: cannot create component ' + className + ': ' + e, 'createMolecules');
      }
    }
    if (made.length === 0) return;
    if (typeof callback === 'function') this._completionCallbacks.push(callback);
    made.forEach(function (component) {
      var path = component.getHtmlPath();
      self._pendingTemplates[path] = (self._pendingTemplates[path] || 0) + 1;
      self._pendingTotal++;
    });
    made.forEach(function (component) {
      var path = component.getHtmlPath();
      self.readFile(path, function (text) {
        try {
          component.setHtml(text);
        } catch (e) {
          self.log('ERROR: component failed to render: ' + e, component.className);
        }
        self._pendingTemplates[path]--;
        if (self._pendingTemplates[path] <= 0) delete self._pendingTemplates[path];
        self._pendingTotal--;
        if (self._pendingTotal === 0) self._completeTemplates();
      });
    });
  };

  KavexMoleculeFramework.prototype._completeTemplates = function () {
    var callbacks = this._completionCallbacks.splice(0);
    for (var i = 0; i < callbacks.length; i++) {
      try {
        callbacks[i]();
      } catch (e) {
        this.log('WARNING! cannot invoke callback after parsing DOM: ' + e, 'createMolecules');
      }
    }
  };

  KavexMoleculeFramework.prototype.readFile = function () {
    throw new Error('readFile is provided by the framework object');
  };
  KavexMoleculeFramework.prototype.log = function () {};

  global.KavexMoleculeFramework = KavexMoleculeFramework;
})(window);
