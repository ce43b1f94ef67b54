// Parsing and building of web addresses with key/value search and hash parts.
(function (ZMR) {
  'use strict';
  function parsePairs(text) {
    var out = {};
    String(text || '').replace(/^[?#]/, '').split('&').forEach(function (part) {
      if (!part) return;
      var i = part.indexOf('=');
      var key = i < 0 ? part : part.substring(0, i);
      var value = i < 0 ? '' : part.substring(i + 1);
      try { key = decodeURIComponent(key); value = decodeURIComponent(value); } catch (e) { /* keep raw */ }
      if (key !== '') out[key] = value;
    });
    return out;
  }
  function formatPairs(params) {
    return Object.keys(params || {}).map(function (k) {
      return params[k] === undefined ? encodeURIComponent(k) : encodeURIComponent(k) + '=' + encodeURIComponent(params[k]);
    }).join('&');
  }
  var KavexUrl = {
    parseSearchParameters: parsePairs,
    parseHashParameters: parsePairs,
    formatSearchParams: formatPairs,
    formatHashParameters: formatPairs,
    parse: function (url) {
      var a = document.createElement('a');
      a.href = url;
      return { hash: parsePairs(a.hash), host: a.host, hostname: a.hostname, href: a.href, pathname: a.pathname,
        port: a.port, protocol: a.protocol, search: parsePairs(a.search) };
    },
    format: function (p) {
      var search = formatPairs(p.search);
      var hash = formatPairs(p.hash);
      var host = p.host || ((p.hostname || '') + (p.port ? ':' + p.port : ''));
      var path = p.pathname || '';
      if (host && path && path.charAt(0) !== '/') path = '/' + path;
      return (p.protocol || '') + (host ? '//' + host : '') + path + (search ? '?' + search : '') +
        (hash ? '#' + hash : '');
    },
    extend: function (url, search, hash) {
      var p = KavexUrl.parse(url);
      Object.keys(search || {}).forEach(function (k) { p.search[k] = search[k]; });
      Object.keys(hash || {}).forEach(function (k) { p.hash[k] = hash[k]; });
      return KavexUrl.format(p);
    },
    _insert: function (url, key, value, replace, first) {
      var p = KavexUrl.parse(url);
      if (Object.prototype.hasOwnProperty.call(p.search, key)) {
        if (replace !== true) return url;
        delete p.search[key];
      }
      var search = {};
      if (first) search[key] = value;
      Object.keys(p.search).forEach(function (k) { search[k] = p.search[k]; });
      if (!first) search[key] = value;
      p.search = search;
      return KavexUrl.format(p);
    },
    appendSearchParameter: function (url, key, value, replace) { return KavexUrl._insert(url, key, value, replace, false); },
    prependSearchParameter: function (url, key, value, replace) { return KavexUrl._insert(url, key, value, replace, true); },

    // Scheme, host (with port) and path equal; query and fragment do not matter.
    sameEndpoint: function (url, expected) {
      if (!url || !expected) return false;
      var a = KavexUrl.parse(String(url)), b = KavexUrl.parse(String(expected));
      return a.protocol.toLowerCase() === b.protocol.toLowerCase() && a.host.toLowerCase() === b.host.toLowerCase() &&
        a.pathname === b.pathname;
    },
    // A fresh unguessable "state" value for one sign-in.
    newOAuthState: function () {
      var bytes = new Uint8Array(16);
      window.crypto.getRandomValues(bytes);
      return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
    },
    // The members of a sign-in answer (query and fragment, the fragment winning), or null unless the address
    // is the configured redirect address itself and carries the state this page sent: a page the provider
    // (or anyone) shows on another host or path cannot hand us a token or code.
    oauthRedirect: function (url, redirectUri, state) {
      if (!state || !KavexUrl.sameEndpoint(url, redirectUri)) return null;
      var p = KavexUrl.parse(String(url));
      var members = {};
      Object.keys(p.search).forEach(function (k) { members[k] = p.search[k]; });
      Object.keys(p.hash).forEach(function (k) { members[k] = p.hash[k]; });
      return members.state === state ? members : null;
    }
  };
  // A local file as a file address (a file address stays as it is); any other scheme gives "", so a
  // page shows nothing from the network through it.
  KavexUrl.fileUrl = function (path) {
    var p = String(path || '');
    if (/^file:/i.test(p)) return p;
    if (p === '' || /^[a-z][a-z0-9+.-]*:/i.test(p)) return '';
    return 'file://' + encodeURI(p.replace(/\\/g, '/')).replace(/#/g, '%23').replace(/\?/g, '%3F');
  };
  // A file path as the user reads it. Paths come as the bus carries them: each byte of a name that
  // is not UTF-8 as U+F700 + byte; it is shown read as Latin-1 (C1 control bytes as U+FFFD), while
  // the path itself goes back to the plug-in unchanged.
  KavexUrl.readablePath = function (path) {
    return String(path || '').replace(/[\uF780-\uF7FF]/g, function (c) {
      var b = c.charCodeAt(0) - 0xF700;
      return b >= 0xA0 ? String.fromCharCode(b) : '\uFFFD';
    });
  };
  // Base64 JPEG text as an image address; anything else gives "".
  KavexUrl.jpegUrl = function (base64) {
    var b = String(base64 || '');
    return /^[A-Za-z0-9+\/=\r\n]+$/.test(b) ? 'data:image/jpeg;base64,' + b : '';
  };
  ZMR.createClass('base', 'KavexUrl', function (ns) { ns.KavexUrl = KavexUrl; });
})(window.KavexApp);
