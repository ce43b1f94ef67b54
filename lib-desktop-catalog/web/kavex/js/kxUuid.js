// Random (version 4) identifiers for the page's analytics sessions, for web
// engines that lack crypto.randomUUID; built on crypto.getRandomValues.
(function (global) {
  'use strict';
  if ((global.uuid && global.uuid.v4) || (global.crypto && global.crypto.randomUUID)) return;
  if (!global.crypto || !global.crypto.getRandomValues) return;
  global.uuid = {
    v4: function () {
      var b = new Uint8Array(16);
      global.crypto.getRandomValues(b);
      b[6] = (b[6] & 0x0f) | 0x40;
      b[8] = (b[8] & 0x3f) | 0x80;
      var h = [];
      for (var i = 0; i < 16; i++) h.push((b[i] + 0x100).toString(16).substring(1));
      return h.slice(0, 4).join('') + '-' + h.slice(4, 6).join('') + '-' + h.slice(6, 8).join('') + '-' +
        h.slice(8, 10).join('') + '-' + h.slice(10).join('');
    }
  };
})(window);
