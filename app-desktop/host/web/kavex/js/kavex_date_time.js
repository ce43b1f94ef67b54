// Relative ages for alerts, date and duration texts, and the e-mail check.
(function (ZMR, global) {
  'use strict';
  function text(key, count) {
    var s = ZMR.getLocalizedStrings(ZMR.PLUGINS.DESKTOP);
    var fmt = s && s.ALERT && s.ALERT.DATE_FMT && s.ALERT.DATE_FMT[key];
    return String(fmt || key).replace('{COUNT}', count);
  }
  global.KavexDate = {
    now: function () { return Math.floor(Date.now() / 1000); },
    // A play time as m:ss, or h:mm:ss from one hour.
    formatClock: function (seconds) {
      var n = Number(seconds);
      var s = Math.max(0, Math.floor(isFinite(n) ? n : 0));
      var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
      var pad2 = function (v) { return (v < 10 ? '0' : '') + v; };
      return h > 0 ? h + ':' + pad2(m) + ':' + pad2(sec) : m + ':' + pad2(sec);
    },
    // A length in the same form, to the nearest second: a file of 8.976 s lasts 0:09.
    formatLength: function (seconds) {
      var n = Number(seconds);
      return global.KavexDate.formatClock(isFinite(n) ? Math.round(n) : 0);
    },
    formatDateFromNow: function (origin, secondsOption) {
      var age = Math.max(0, global.KavexDate.now() - Math.floor(Number(origin) || 0));
      var days = Math.floor(age / 86400), hours = Math.floor(age / 3600), mins = Math.floor(age / 60);
      if (days > 0) return text(days > 1 ? 'DAY_PLUR' : 'DAY_SING', days);
      if (hours > 0) return text(hours > 1 ? 'HOUR_PLUR' : 'HOUR_SING', hours);
      if (mins > 0) return text(mins > 1 ? 'MIN_PLUR' : 'MIN_SING', mins);
      if (secondsOption) return text(age > 1 ? 'SEC_PLUR' : 'SEC_SING', age);
      return text('NOW', 0);
    }
  };

  var EMAIL = /^(|(([A-Za-z0-9]+_+)|([A-Za-z0-9]+\-+)|([A-Za-z0-9]+\.+)|([A-Za-z0-9]+\++))*[A-Za-z0-9]*@((\w+\-+)|(\w+\.))*\w{1,63}\.[a-zA-Z]{2,6})$/i;
  global.KavexValid = {
    version: '0.1.0',
    getVersion: function () { return this.version; },
    validEmail: function (email) {
      if (!email) return false;
      return EMAIL.test(String(email));
    }
  };

  ZMR.createClass('base', 'KavexTime', function (ns) {
    var instance = null;
    function KavexTime() {
      var lang = ZMR.getPreferredLanguage() || 'en';
      this.locale = lang.indexOf('zh') === 0 ? 'zh-cn' : lang;
    }
    KavexTime.getInstance = function () { return instance || (instance = new KavexTime()); };
    var P = KavexTime.prototype;
    P._m = function (date) { return global.moment(date).locale(this.locale); };
    P.formatIsoDate = function (date, fallback) {
      var m = global.moment(date);
      if (!m.isValid() && fallback !== undefined) return fallback;
      return m.format('YYYY-MM-DD');
    };
    P.formatLongDate = function (date) { return this._m(date).format('LL'); };
    P.formatShortDate = function (date) { return this._m(date).format('L'); };
    P.dayOfWeek = function (date) { return this._m(date).format('dddd'); };
    P.formatSeconds = function (seconds) {
      var s = Math.max(0, Math.floor(Number(seconds) || 0));
      var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
      var ss = (sec < 10 ? '0' : '') + sec;
      if (h > 0) return h + ':' + (m < 10 ? '0' : '') + m + ':' + ss;
      return m + ':' + ss;
    };
    ns.KavexTime = KavexTime;
  });
})(window.KavexApp, window);
