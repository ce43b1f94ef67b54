// Language features the classic page engine lacks and the page libraries expect (the release-notes
// sanitiser refuses to run without Object.entries). Load before the page libraries.
(function () {
  'use strict';
  if (typeof Object.entries !== 'function') {
    Object.entries = function (o) {
      return Object.keys(o).map(function (k) { return [k, o[k]]; });
    };
  }
  if (typeof Object.values !== 'function') {
    Object.values = function (o) {
      return Object.keys(o).map(function (k) { return o[k]; });
    };
  }
})();
