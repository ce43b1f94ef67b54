// The media library's sidebar, toolbar (filter and thumbnail size) and the
// thumbnail context menu.
(function (ZMR) {
  'use strict';
  var PREFIX = 'qrc-media:/kavex/html/';

  function strings() { return ZMR.getLocalizedStrings('KavexCatalogPlugin') || {}; }
  function section(name) { return strings()[name] || {}; }
  function each(el, selector, fn) { Array.prototype.forEach.call(el.querySelectorAll(selector), fn); }

  ZMR.createClass('child', 'KavexUIMediaSidebar', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexMediaConstants;
    function KavexUIMediaSidebar(id) {
      var self = this;
      var s = section('SIDEBAR');
      this.className = 'KavexUIMediaSidebar';
      this.template = { ALL_MEDIA: s.ALL_MEDIA || '', RECENTLY_ADDED: s.RECENTLY_ADDED || '', EXPORTS: s.EXPORTS || '',
        CAMERAS: s.CAMERAS || '', IMPORT: s.IMPORT || '' };
      Base.call(this, id, PREFIX);
      ZMR.subscribe(C.TOPICS.VIEW_CHANGED, function (v) { self.mark(v.view); });
      this.cameras = [];
      var CC = ns.KavexCameraConstants;
      if (CC) {
        ZMR.subscribe(CC.TOPICS.CONNECT_CAMERA, function (rec) { self.addCamera(rec); });
        ZMR.subscribe(CC.TOPICS.DISCONNECT_CAMERA, function (rec) { self.removeCamera(rec); });
      }
    }
    var P = KavexUIMediaSidebar.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIMediaSidebar;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el) return;
      each(el, '[data-view]', function (b) {
        b.addEventListener('click', function (e) {
          e.preventDefault();
          ZMR.publish(C.TOPICS.CHANGE_VIEW, b.getAttribute('data-view'));
        });
      });
      var add = el.querySelector('.sidebar--import');
      if (add) add.addEventListener('click', function (e) { e.preventDefault(); ZMR.publish(C.TOPICS.EDIT_WATCH_FOLDERS, {}); });
      this.mark(C.VIEWS.ALL);
      this.renderCameras();
    };
    // Connected cameras by id, in connection order; a click opens the devices page on that camera.
    P.addCamera = function (rec) {
      if (!rec || typeof rec.device_id !== 'string') return;
      var known = this.cameras.filter(function (c) { return c.device_id === rec.device_id; })[0];
      if (known) known.name = rec.friendly_name || rec.device_model || '';
      else this.cameras.push({ device_id: rec.device_id, name: rec.friendly_name || rec.device_model || '' });
      this.renderCameras();
    };
    P.removeCamera = function (rec) {
      if (!rec) return;
      this.cameras = this.cameras.filter(function (c) { return c.device_id !== rec.device_id; });
      this.renderCameras();
    };
    // The serial a device id holds after its kind ("KXID", "NOKX", "KCID"), or the whole id.
    function serialOf(id) { return /^(KXID|NOKX|KCID)./.test(id) ? id.slice(4) : id; }
    P.renderCameras = function () {
      var el = this.domElement();
      var list = el && el.querySelector('.sidebar--cameras');
      if (!list) return;
      list.textContent = '';
      // Cameras of one model share its name until the user names them: each also shows its serial.
      var shown = {};
      this.cameras.forEach(function (c) { if (c.name) shown[c.name] = (shown[c.name] || 0) + 1; });
      this.cameras.forEach(function (c) {
        var li = document.createElement('li');
        var a = document.createElement('a');
        a.href = '#';
        a.className = 'sidebar--camera';
        a.setAttribute('data-device', c.device_id);
        // Until its name is known a camera shows its id, never an empty link.
        a.textContent = !c.name ? c.device_id : shown[c.name] > 1 ? c.name + ' (' + serialOf(c.device_id) + ')' : c.name;
        a.addEventListener('click', function (e) {
          e.preventDefault();
          ZMR.publish(ZMR._k.SWITCH_APP, { target: 'KavexDevicesPlugin', data: { device_id: c.device_id } });
        });
        li.appendChild(a);
        list.appendChild(li);
      });
    };
    P.mark = function (view) {
      var el = this.domElement();
      if (el) each(el, '[data-view]', function (b) { b.classList.toggle('active', b.getAttribute('data-view') === view); });
    };
    ns.KavexUIMediaSidebar = KavexUIMediaSidebar;
  });

  ZMR.createClass('child', 'KavexUIMediaToolbar', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexMediaConstants;
    function KavexUIMediaToolbar(id) {
      var self = this;
      var f = section('FILTER');
      this.className = 'KavexUIMediaToolbar';
      this.template = { ALL: f.ALL || '', HIGHLIGHTED: f.HIGHLIGHTED || '', PHOTOS: f.PHOTOS || '', VIDEOS: f.VIDEOS || '',
        CLIPS: f.CLIPS || '', SIZE: f.SIZE || '', FILTER: f.SHOW || '' };
      Base.call(this, id, PREFIX);
      ZMR.subscribe(C.TOPICS.ZOOM_MEDIA, function (d) { self.moveSlider(d && d.normalized_thumb_size); });
    }
    var P = KavexUIMediaToolbar.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIMediaToolbar;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var el = this.domElement();
      if (!el) return;
      var filter = el.querySelector('.toolbar--filter');
      if (filter) filter.addEventListener('change', function () { ZMR.publish(C.TOPICS.CHANGE_FILTER, filter.value); });
      var slider = this.slider = el.querySelector('.toolbar--size');
      if (slider) {
        slider.addEventListener('input', function () {
          ZMR.publish(C.TOPICS.ZOOM_MEDIA, { normalized_thumb_size: Number(slider.value) / 100, from_slider: true });
        });
      }
    };
    P.moveSlider = function (size) {
      if (this.slider && Number(size) > 0) this.slider.value = String(Math.round(Number(size) * 100));
    };
    ns.KavexUIMediaToolbar = KavexUIMediaToolbar;
  });

  ZMR.createClass('child', 'KavexUIMediaContextMenu', function (ns) {
    var Base = ns.KavexUIBaseComponent;
    var C = ns.KavexMediaConstants;
    var T = C.TOPICS;
    var ITEMS = ['show_info', 'view', 'share', 'show_in_folder', 'open_in_editor', 'open_in_vestra', 'delete', 'download'];
    function KavexUIMediaContextMenu(id) {
      var self = this;
      var s = section('CONTEXT_MENU');
      this.className = 'KavexUIMediaContextMenu';
      this.template = {};
      ITEMS.forEach(function (k) { self.template[k.toUpperCase()] = s[k.toUpperCase()] || k; });
      Base.call(this, id, PREFIX);
      this.media = [];
      ZMR.subscribe(T.CONTEXT_MENU, function (d) { self.open(d); });
      [T.VIEW_CHANGED, T.ZOOM_MEDIA, T.CHANGE_FILTER].forEach(function (t) { ZMR.subscribe(t, function () { self.hide(); }); });
      document.addEventListener('click', function () { self.hide(); });
    }
    var P = KavexUIMediaContextMenu.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIMediaContextMenu;
    P.setHtml = function (html) {
      Base.prototype.setHtml.call(this, html);
      var self = this;
      var el = this.domElement();
      if (!el) return;
      each(el, '[data-item]', function (b) {
        b.addEventListener('click', function (e) {
          e.preventDefault();
          e.stopPropagation();
          if (b.classList.contains('disabled')) return;
          self.hide();
          self.act(b.getAttribute('data-item'));
        });
      });
      this.hide();
    };
    P.model = function () { return ns.KavexMediaModel2 && ns.KavexMediaModel2.instance; };
    P.open = function (d) {
      var model = this.model();
      var el = this.domElement();
      if (!model || !el || !d) return;
      this.media = d.media || [];
      var settings = ZMR.Settings();
      var rules = model.contextMenuItems(this.media, !!(settings && settings.vestra_installed === true));
      each(el, '[data-item]', function (b) {
        var rule = rules[b.getAttribute('data-item')] || { enabled: false, visible: false };
        b.style.display = rule.visible ? '' : 'none';
        b.classList.toggle('disabled', !rule.enabled);
      });
      this.show();
      // Inside the window: where it does not fit beside the pointer it opens on the pointer's other side.
      var x = Number(d.x) || 0, y = Number(d.y) || 0;
      var w = el.offsetWidth, h = el.offsetHeight;
      if (x + w > window.innerWidth) x -= w;
      if (y + h > window.innerHeight) y -= h;
      el.style.left = Math.max(0, Math.min(x, window.innerWidth - w)) + 'px';
      el.style.top = Math.max(0, Math.min(y, window.innerHeight - h)) + 'px';
    };
    P.act = function (item) {
      var model = this.model();
      var first = this.media[0];
      var zemis = this.media.map(function (m) { return m.zemi; });
      var host = ZMR.Interop();
      if (!first || !model) return;
      switch (item) {
      case 'show_info': model.showInfo(model.metadata[first.zemi] || first); break;
      case 'view': ZMR.publish(ZMR._k.USER_OPEN_MEDIA, { zemi: first.zemi }); break;
      case 'share': model.openShare(); break;
      case 'show_in_folder':
        if (host && host.showInFolder) host.showInFolder(first.file_path);
        if (model.analytics) model.analytics.showMediaInFolder('ml_thumbnail_context_menu');
        break;
      case 'open_in_editor':
        ZMR.publish(ZMR._k.USER_OPEN_MEDIA_IN_EDITOR, { media: zemis, origin: 'KavexUIMediaContextMenu' });
        break;
      case 'open_in_vestra':
        if (host && host.openVestra) {
          host.openVestra(JSON.stringify(this.media.map(function (m) {
            return { file_path: m.file_path, item_count: m.item_count };
          })));
        }
        break;
      case 'delete': ZMR.publish(T.CLICK_DELETE_MENU, { media: this.media, action_origin_id: 'context_menu' }); break;
      case 'download': ZMR.publish(T.DOWNLOAD_MEDIA, { media: zemis }); break;
      }
    };
    ns.KavexUIMediaContextMenu = KavexUIMediaContextMenu;
  });

  // "Show me how" under "Connect Your Camera": how a camera's media comes into the library, in the page.
  ZMR.createClass('grandchild', 'KavexUIHowToConnectModal', function (ns) {
    var Base = ns.KavexUIBaseModal;
    function KavexUIHowToConnectModal(id) {
      var self = this;
      var s = (ZMR.getLocalizedStrings('KavexCatalogPlugin') || {}).HOW_TO_CONNECT || {};
      this.className = 'KavexUIHowToConnectModal';
      this.template = { ID: id, HEADER: s.HEADER || '', STEP_USB: s.STEP_USB || '', STEP_CARD: s.STEP_CARD || '',
        STEP_IMPORT: s.STEP_IMPORT || '', GOT_IT: s.GOT_IT || '' };
      Base.call(this, id);
      this.htmlPrefix = 'qrc-media:/kavex/html/';
      ZMR.subscribe(ns.KavexMediaConstants.TOPICS.SHOW_HOW_TO_CONNECT, function () { self.open(); });
    }
    var P = KavexUIHowToConnectModal.prototype = Object.create(Base.prototype);
    P.constructor = KavexUIHowToConnectModal;
    ns.KavexUIHowToConnectModal = KavexUIHowToConnectModal;
  });
})(window.KavexApp);
