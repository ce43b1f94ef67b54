// The story edit area: the source bin with its rows, the player frame, the storyboard with its moments and
// outro, the song's timeline and waveform, and the action bar.
(function (ZMR, global) {
  'use strict';
  var UI = global.KavexStoryUI;

  var num = ZMR.toNumber;
  function clamp01(v) { return Math.max(0, Math.min(1, num(v, 0))); }

  function relativeX(el, e) {
    var r = el.getBoundingClientRect();
    return r.width > 0 ? clamp01((num(e.clientX, 0) - r.left) / r.width) : 0;
  }

  ZMR.createClass('grandchild', 'KavexUIStoryEdit', function (ns) {
    var C = ns.KavexStoryConstants;
    var K = ZMR._k;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };
    var state = function () { return ns.KavexStoryState.instance(); };

    define('KavexUIStoryEditView', {
      init: function () {
        var self = this;
        this.on(C.USER_OPEN_MOMENT, function () { self.hide(); });
        this.on(C.USER_OPEN_BUMPERS, function () { self.hide(); });
        this.on(C.USER_CLOSE_MOMENT, function () { self.show(); });
        this.on(C.USER_CLOSE_BUMPERS, function () { self.show(); });
        this.on(C.USER_SELECT_TRACK, function (d) {
          if (!d) return;
          if (d.view === C.VIEW_MUSIC) self.showArea(C.VIEW_MUSIC);
          else if (d.view === C.VIEW_EDIT || d.cancel === true) self.showArea(C.VIEW_EDIT);
        });
      },
      rendered: function () {
        // The page's output placeholder moves into the player frame.
        var frame = this.q('.story-edit--player');
        var output = document.getElementById('KavexOpenGLContainer');
        if (frame && output && output.parentNode !== frame) frame.appendChild(output);
        this.show();
        this.showArea(C.VIEW_EDIT);
      },
      showArea: function (view) {
        var edit = this.q('.story-edit--edit'), music = this.q('.story-edit--music');
        if (edit) edit.style.display = view === C.VIEW_MUSIC ? 'none' : '';
        if (music) music.style.display = view === C.VIEW_MUSIC ? '' : 'none';
      }
    });

    // ---- the source bin

    define('KavexUIStorySourceBin', {
      template: function (id) { return { ID: id, ADD_MEDIA: UI.text('SOURCE_BIN.ADD_MEDIA') }; },
      init: function () {
        var self = this;
        this.rows = {};
        this.serial = 0;
        this.bundle(C.MODEL_PUBLISH_MEDIA, function (b) { self.media = b; self.renderRows(); });
      },
      rendered: function () {
        // Media are added in the media library: it opens the storyteller again with its choice, which the story
        // model adds as it adds "userAddItem" media.
        this.click('.source-bin--add', function () {
          ZMR.publish(K.USER_VIEW_MEDIA, { target: ZMR.PLUGINS.MEDIA_LIBRARY, referer: 'KavexUIStorySourceBin' });
        });
        this.renderRows();
      },
      renderRows: function () {
        var self = this;
        var holder = this.q('.source-bin--rows');
        if (!holder || !this.media) return;
        var records = this.media.getSelectedMedia();
        var wanted = {};
        records.forEach(function (r) { wanted[r.zemi] = r; });
        Object.keys(this.rows).forEach(function (z) {
          if (wanted[z]) return;
          var row = self.rows[z];
          delete self.rows[z];
          row.retire();
          ZMR.publish(C.USER_REMOVE_SOURCE, { zemi: z });
        });
        // Newest first: the rows follow the source bin's order.
        records.forEach(function (r) {
          var row = self.rows[r.zemi];
          if (!row) {
            row = self.appendChildMoleculeToElement(self.id() + '-row' + (self.serial++), 'KavexUIStorySourceBinItem', '.source-bin--rows');
            if (!row) return;
            self.rows[r.zemi] = row;
          }
          row.setMedia(r);
          holder.appendChild(row.domElement());
        });
      }
    });

    define('KavexUIStorySourceBinItem', {
      template: function (id) {
        return { ID: id, REMOVE: UI.text('SOURCE_BIN.REMOVE'), RETRY: UI.text('SOURCE_BIN.RETRY'),
          DOWNLOADING: UI.text('SOURCE_BIN.DOWNLOADING') };
      },
      events: ['click', 'mousemove', 'mouseenter', 'mouseleave'],
      init: function () {
        var self = this;
        this.media = null;
        this.markers = [];
        this.limitReached = false;
        this.previewing = false;
        this.retired = false;
        this.hovering = false;
        this.position = 0;
        this.sent = null;
        this.loop = UI.frameLoop(this, this.onFrame);
        this.on(C.USER_UPDATE_STORYBOARD, function (d) {
          if (!d || self.retired) return;
          self.limitReached = d.limit_reached === true;
          self.markers = (d.moments || []).filter(function (m) { return self.media && m.zemi === self.media.zemi; })
            .map(function (m) { return m.position; });
          self.renderMarkers();
        });
        this.on(C.USER_PREVIEW_STORYBOARD, function () { self.previewing = true; });
        this.on(C.USER_PAUSE_STORYBOARD, function () { self.previewing = false; });
        this.on(C.MODEL_UPDATE_SYNC, function (d) { if (d && self.media && String(d.zemi) === self.media.zemi) self.sync(d); });
        var board = UI.latest[C.USER_UPDATE_STORYBOARD];
        if (board) this.limitReached = board.limit_reached === true;
      },
      retire: function () {
        this.retired = true;
        this.hovering = false;
        var el = this.domElement();
        if (el && el.parentNode) el.parentNode.removeChild(el);
      },
      setMedia: function (record) {
        this.media = record;
        var board = UI.latest[C.USER_UPDATE_STORYBOARD];
        var z = record.zemi;
        if (board) this.markers = (board.moments || []).filter(function (m) { return m.zemi === z; }).map(function (m) { return m.position; });
        this.render();
      },
      rendered: function () {
        this.click('.source-item--remove', this.remove);
        this.click('.source-item--retry', function () { if (this.media) ZMR.publish(C.USER_DOWNLOAD_MEDIA, { zemi: this.media.zemi }); });
        this.render();
      },
      singlePhoto: function () {
        var m = this.media;
        return !!m && m.type === 'photo' && !((m.subtype === 'burst' || m.subtype === 'timelapse') && num(m.item_count, 0) > 1);
      },
      waiting: function () { return !!this.media && this.media.is_cloud === true && num(this.media.download_status, 0) !== 2; },
      render: function () {
        var m = this.media;
        var strip = this.q('.source-item--thumbs');
        if (!m || !strip) return;
        strip.textContent = '';
        var thumbs = Array.isArray(m.thumbs) ? m.thumbs : [];
        thumbs.slice(0, this.singlePhoto() ? 1 : 4).forEach(function (t) {
          var img = UI.element('img', 'source-item--thumb');
          var url = UI.fileUrl(t);
          if (url) img.setAttribute('src', url);
          img.setAttribute('alt', '');
          strip.appendChild(img);
        });
        var d = this.q('.source-item--duration');
        if (d) d.textContent = this.singlePhoto() ? '' : UI.formatLength(m.duration);
        var name = this.q('.source-item--name');
        if (name) name.textContent = String(m.file_name || String(m.file_path || '').replace(/^.*[\/\\]/, ''));
        var tags = this.q('.source-item--lumitags');
        if (tags) {
          tags.textContent = '';
          var duration = num(m.duration, 0);
          (Array.isArray(m.lumitags) ? m.lumitags : []).forEach(function (v) {
            var seconds = m.type === 'video' ? num(v, 0) / 1000 : num(v, 0) * num(m.frame_rate, 0) / num(m.frame_scale, 1);
            if (!(duration > 0)) return;
            var mark = UI.element('span', 'source-item--lumitag');
            mark.style.left = (clamp01(seconds / duration) * 100) + '%';
            tags.appendChild(mark);
          });
        }
        var wait = this.q('.source-item--download');
        if (wait) wait.style.display = this.waiting() ? '' : 'none';
        this.renderMarkers();
      },
      renderMarkers: function () {
        var holder = this.q('.source-item--moments');
        if (!holder) return;
        holder.textContent = '';
        this.markers.forEach(function (p) {
          var mark = UI.element('span', 'source-item--moment');
          mark.style.left = (clamp01(p) * 100) + '%';
          holder.appendChild(mark);
        });
      },
      sync: function (d) {
        if (d.path) this.media.file_path = String(d.path);
        this.media.download_status = num(d.download_status, this.media.download_status);
        if (this.media.download_status === 2) this.media.is_cloud = false;
        var bar = this.q('.source-item--progress');
        if (bar) bar.style.width = Math.max(0, Math.min(100, num(d.progress, 0))) + '%';
        var retry = this.q('.source-item--retry');
        if (retry) retry.style.display = d.error ? '' : 'none';
        this.render();
      },
      positionOf: function (e) {
        var area = this.q('.source-item--thumbs') || this.domElement();
        return this.singlePhoto() ? 0.5 : relativeX(area, e);
      },
      onMouseenter: function (e) { this.onMousemove(e); },
      onMousemove: function (e) {
        if (this.retired || this.previewing || !this.media || this.waiting()) return;
        this.position = this.positionOf(e);
        this.hovering = true;
        this.loop();
      },
      onMouseleave: function () {
        this.hovering = false;
        var hover = this.q('.source-item--hover');
        if (hover) hover.style.display = 'none';
      },
      // Every frame moves the marker; every second frame tells the player.
      onFrame: function (frame) {
        var hover = this.q('.source-item--hover');
        if (hover) { hover.style.display = ''; hover.style.left = (this.position * 100) + '%'; }
        if (frame % 2 !== 0) return;
        this.sent = this.position;
        ZMR.publish(C.USER_SET_PLAYHEAD, { position: this.position, zemi: this.media.zemi });
      },
      onClick: function (e) {
        if (this.retired || this.previewing || !this.media || this.waiting()) return;
        if (this.limitReached) {
          ZMR.publish(C.MOMENT_LIMIT, { zemi: this.media.zemi });
          return;
        }
        var m = this.media;
        var position = this.positionOf(e);
        var total = Math.max(0, Math.floor(num(m.frame_count, 0)));
        var player = UI.latest[C.PLAYER_READY];
        var frame = player && !this.singlePhoto() && this.sent === position ? player.getPlayheadFrameIndex() : Math.floor(position * total);
        ZMR.publish(C.USER_ADD_MOMENT, { position: position, frame: Math.min(total, Math.max(0, Math.floor(num(frame, 0)))),
          total_frames: total, zemi: m.zemi, duration: num(m.duration, 0) });
      },
      remove: function () {
        if (!this.media || this.previewing) return;
        ZMR.publish(C.USER_REMOVE_ITEM, { zemi: this.media.zemi, confirmed: this.markers.length === 0 });
      }
    });

    define('KavexUIStoryItemRemoveModal', {
      html: 'kxUIStoryConfirmModal',
      template: function (id) {
        return { ID: id, HEADER: UI.text('DIALOGS.SURE'), TEXT: UI.text('DIALOGS.REMOVE_SOURCE'), CANCEL: UI.text('DIALOGS.CANCEL'),
          OK: UI.text('DIALOGS.REMOVE') };
      },
      init: function () {
        var self = this;
        this.zemi = null;
        this.on(C.USER_REMOVE_ITEM, function (d) { if (d && d.confirmed !== true) { self.zemi = d.zemi; self.open(); } });
      },
      rendered: function () {
        this.click('.modal--ok', function () {
          this.close();
          if (this.zemi !== null) ZMR.publish(C.USER_REMOVE_ITEM, { zemi: this.zemi, confirmed: true });
          this.zemi = null;
        });
        this.click('.modal--cancel, .kxl-modal--close', function () { this.zemi = null; this.close(); });
      }
    }, 'KavexUIBaseModal');

    // ---- the storyboard

    // The chosen outro's seconds, 0 without one.
    function storyOutroSeconds() {
      var s = state();
      return Number(s.get('selected_outro_id')) !== C.NO_OUTRO && s.get('selected_outro_filepath') ?
        num(s.get('selected_outro_duration'), 0) : 0;
    }

    define('KavexUIStoryboard', {
      template: function (id) { return { ID: id, EMPTY: UI.text('STORYBOARD.EMPTY') }; },
      events: ['mousemove', 'mouseleave', 'click'],
      init: function () {
        var self = this;
        this.boxes = {};
        this.serial = 0;
        this.update = null;
        this.previewing = false;
        this.hovering = false;
        this.position = 0;
        this.loop = UI.frameLoop(this, this.onFrame);
        this.bundle(C.STORYBOARD_READY, function (b) { self.storyboard = b; });
        this.bundle(C.MODEL_PUBLISH_MUSIC, function (b) { self.music = b; });
        this.on(C.USER_UPDATE_STORYBOARD, function (d) { self.update = d; self.render(); });
        // The scale follows the outro and the window's width.
        this.on(C.USER_CLOSE_BUMPERS, function () { self.render(); });
        global.addEventListener('resize', function () { self.render(); });
        this.on(C.USER_PREVIEW_STORYBOARD, function () { self.previewing = true; self.setSortable(); self.showPlayhead(true); });
        this.on(C.USER_PAUSE_STORYBOARD, function () { self.previewing = false; self.setSortable(); self.showPlayhead(false); });
        this.on(C.MODEL_SET_PLAYHEAD, function (d) { if (self.previewing && d) self.movePlayhead(d.position); });
        this.on(C.USER_SELECT_MOMENT, function (d) {
          Object.keys(self.boxes).forEach(function (id) { self.boxes[id].setSelected(d && String(d.id) === id); });
        });
      },
      rendered: function () {
        var self = this;
        var list = this.q('.storyboard--moments');
        if (list && global.Sortable && typeof global.Sortable.create === 'function' && !this.sortable) {
          this.sortable = global.Sortable.create(list, { direction: 'horizontal', animation: 150,
            onEnd: function () { self.reorder(self.domOrder()); } });
        }
        this.render();
      },
      setSortable: function () { if (this.sortable && this.sortable.option) this.sortable.option('disabled', this.previewing); },
      domOrder: function () {
        return this.qa('.storyboard--moments > span').map(function (el) { return el.getAttribute('data-moment'); })
          .filter(function (id) { return id !== null; }).map(Number);
      },
      // A new order goes to the storyboard model, which publishes it only when it changed.
      reorder: function (ids) {
        if (this.previewing || !this.storyboard) return false;
        return this.storyboard.setMomentsOrder(ids);
      },
      outroSeconds: function () { return storyOutroSeconds(); },
      songSeconds: function () {
        var t = this.music ? this.music.getCurrentTrack() : null;
        return t ? num(t.duration_seconds, 0) : 0;
      },
      render: function () {
        var self = this;
        var list = this.q('.storyboard--moments');
        if (!list) return;
        var d = this.update || { moments: [], playable_moments: [] };
        var moments = d.moments || [];
        var empty = this.q('.storyboard--empty');
        if (empty) empty.style.display = moments.length ? 'none' : '';
        var wanted = {};
        moments.forEach(function (m) { wanted[String(m.id)] = true; });
        Object.keys(this.boxes).forEach(function (id) {
          if (wanted[id]) return;
          self.boxes[id].retire();
          delete self.boxes[id];
        });
        // The strip holds the moments and the outro after them: one scale of seconds for both.
        var strip = this.q('.storyboard--strip');
        var width = (strip && strip.clientWidth) || list.clientWidth || 0;
        var perSecond = this.songSeconds() > 0 ? width / (this.songSeconds() + this.outroSeconds()) : 0;
        var playable = (d.playable_moments || []).map(String);
        moments.forEach(function (m) {
          var id = String(m.id);
          var box = self.boxes[id];
          if (!box) {
            box = self.appendChildMoleculeToElement(self.id() + '-m' + (self.serial++), 'KavexUIStoryboardMoment', '.storyboard--moments');
            if (!box) return;
            self.boxes[id] = box;
          }
          var on = playable.indexOf(id) >= 0;
          box.setMoment(m, on, on ? num(m.timing && m.timing.clip_duration, 0) * perSecond : 0);
          list.appendChild(box.domElement());
        });
      },
      showPlayhead: function (on) {
        var head = this.q('.storyboard--playhead');
        if (head) head.style.display = on ? '' : 'none';
      },
      movePlayhead: function (position) {
        var head = this.q('.storyboard--playhead');
        if (head) head.style.left = (clamp01(position) * 100) + '%';
      },
      // The moments' share of the board: the outro's share is the bumper's.
      momentsShare: function () {
        var song = this.songSeconds(), outro = this.outroSeconds();
        return song + outro > 0 ? song / (song + outro) : 1;
      },
      positionOf: function (e) {
        var list = this.q('.storyboard--moments') || this.domElement();
        return clamp01(relativeX(list, e) / this.momentsShare());
      },
      onMousemove: function (e) {
        if (this.previewing || !this.update || !(this.update.playable_moments || []).length) return;
        this.position = this.positionOf(e);
        this.hovering = true;
        this.loop();
      },
      onMouseleave: function () { this.hovering = false; },
      onFrame: function (frame) {
        this.movePlayhead(this.position * this.momentsShare());
        if (frame % 2 !== 0) return;
        ZMR.publish(C.USER_SCRUB_STORYBOARD, { position: this.position });
      },
      onClick: function (e) {
        if (!this.previewing) return;
        ZMR.publish(C.USER_SET_PREVIEW_PLAYHEAD, { position: this.positionOf(e) * this.momentsShare() });
      }
    });

    define('KavexUIStoryboardMoment', {
      template: function (id) { return { ID: id, REMOVE: UI.text('STORYBOARD.REMOVE'), EDIT: UI.text('STORYBOARD.EDIT') }; },
      events: ['click', 'dblclick'],
      init: function () {
        this.moment = null;
        this.retired = false;
        this.thumbFor = null;
      },
      retire: function () {
        this.retired = true;
        var el = this.domElement();
        if (el && el.parentNode) el.parentNode.removeChild(el);
      },
      rendered: function () {
        this.click('.moment--remove', function () { if (this.moment) ZMR.publish(C.USER_REMOVE_MOMENT, { id: this.moment.id }); });
        this.click('.moment--edit', this.openEditor);
        this.paint();
      },
      setMoment: function (m, playable, width) {
        this.moment = m;
        this.playable = playable;
        this.width = width;
        var el = this.domElement();
        if (el) el.setAttribute('data-moment', String(m.id));
        this.paint();
      },
      setSelected: function (on) { var el = this.domElement(); if (el) el.classList.toggle('is-selected', on === true); },
      paint: function () {
        var el = this.domElement();
        var m = this.moment;
        if (!el || !m) return;
        el.style.width = Math.max(0, Math.round(this.width || 0)) + 'px';
        el.classList.toggle('is-overflow', !this.playable);
        // Where the moment's segment starts in the saved story (its cut), as the timeline's tick.
        var mark = this.q('.moment--mark');
        if (mark) mark.textContent = UI.formatTime(m.timing ? m.timing.in_time : 0);
        var img = this.q('.moment--thumb');
        var board = UI.latest[C.STORYBOARD_READY];
        if (!img || !board || this.thumbFor === m.id + ':' + m.frame) return;
        this.thumbFor = m.id + ':' + m.frame;
        var url = UI.fileUrl(board.getMomentImage(m.id));
        if (url) img.setAttribute('src', url);
        board.requestMomentThumb(m.id, function (jpg) { var u = UI.jpegUrl(jpg); if (u) img.setAttribute('src', u); });
      },
      onClick: function () {
        if (this.moment && !this.retired) ZMR.publish(C.USER_SELECT_MOMENT, { id: this.moment.id });
      },
      onDblclick: function () { this.openEditor(); },
      openEditor: function () {
        if (this.moment && this.playable && !this.retired) ZMR.publish(C.USER_OPEN_MOMENT, { moment: this.moment.id });
      }
    });

    define('KavexUIStoryboardOutroBumper', {
      template: function (id) { return { ID: id }; },
      events: ['mousemove', 'mouseleave', 'click'],
      init: function () {
        var self = this;
        this.hovering = false;
        this.position = 0;
        this.previewing = false;
        this.loop = UI.frameLoop(this, this.onFrame);
        this.bundle(C.MODEL_PUBLISH_MUSIC, function (b) { self.music = b; });
        this.empty = true;
        this.on(C.USER_CLOSE_BUMPERS, function () { self.paint(); });
        this.on(C.USER_UPDATE_STORYBOARD, function (d) {
          self.empty = !d || (d.playable_moments || []).length === 0;
          self.paint();
        });
        global.addEventListener('resize', function () { self.paint(); });
        this.on(C.USER_PREVIEW_STORYBOARD, function () { self.previewing = true; });
        this.on(C.USER_PAUSE_STORYBOARD, function () { self.previewing = false; });
      },
      rendered: function () { this.paint(); },
      outro: function () {
        var s = state();
        var id = Number(s.get('selected_outro_id'));
        return id !== C.NO_OUTRO && s.get('selected_outro_filepath') ? { duration: num(s.get('selected_outro_duration'), 0),
          banner: s.get('selected_outro_banner') } : null;
      },
      // The outro follows the story's moments: an empty storyboard shows none.
      paint: function () {
        var o = this.outro();
        if (!o || this.empty) { this.hide(); return; }
        this.show();
        var img = this.q('.outro--banner');
        var url = UI.fileUrl(o.banner);
        if (img && url) img.setAttribute('src', url);
        var el = this.domElement();
        var board = el && el.parentNode ? el.parentNode.clientWidth : 0;
        var t = this.music ? this.music.getCurrentTrack() : null;
        var song = t ? num(t.duration_seconds, 0) : 0;
        if (el && song + o.duration > 0) el.style.width = Math.round(board * o.duration / (song + o.duration)) + 'px';
      },
      positionOf: function (e) { return relativeX(this.domElement(), e); },
      onMousemove: function (e) {
        if (this.previewing || this.empty || !this.outro()) return;
        this.position = this.positionOf(e);
        this.hovering = true;
        this.loop();
      },
      onMouseleave: function () { this.hovering = false; },
      onFrame: function (frame) {
        if (frame % 2 !== 0) return;
        ZMR.publish(C.USER_SCRUB_BUMPER, { position: this.position });
      },
      onClick: function (e) {
        var o = this.outro();
        if (!this.previewing || !o) return;
        var t = this.music ? this.music.getCurrentTrack() : null;
        var song = t ? num(t.duration_seconds, 0) : 0;
        var whole = song + o.duration;
        if (whole > 0) ZMR.publish(C.USER_SET_PREVIEW_PLAYHEAD, { position: (song + this.positionOf(e) * o.duration) / whole });
      }
    });

    // ---- clearing and starting over

    UI.button(ns, 'KavexUIStoryboardClear', 'STORYBOARD.CLEAR', function () { ZMR.publish(C.USER_RESET_CONFIRM, {}); });
    UI.button(ns, 'KavexUIStoryReset', 'ACTIONS.START_OVER', function () { ZMR.publish(C.USER_CLEAR_SOURCE_BIN, {}); });

    function confirmModal(name, topic, textKey, confirm) {
      define(name, {
        html: 'kxUIStoryConfirmModal',
        template: function (id) {
          return { ID: id, HEADER: UI.text('DIALOGS.SURE'), TEXT: UI.text(textKey), CANCEL: UI.text('DIALOGS.CANCEL'),
            OK: UI.text('DIALOGS.CONTINUE') };
        },
        init: function () { var self = this; this.on(topic, function () { self.open(); }); },
        rendered: function () {
          this.click('.modal--ok', function () { this.close(); ZMR.publish(C.USER_RESET, confirm); });
          this.click('.modal--cancel, .kxl-modal--close', function () { this.close(); });
        }
      }, 'KavexUIBaseModal');
    }
    confirmModal('KavexUIStoryConfirmClearModal', C.USER_RESET_CONFIRM, 'DIALOGS.CLEAR_STORYBOARD',
      { confirmed: true, storyboard_only: true });
    confirmModal('KavexUIStoryResetModal', C.USER_CLEAR_SOURCE_BIN, 'DIALOGS.START_OVER', { confirmed: true });

    // ---- the song's length, waveform and cut points

    define('KavexUIStoryMomentsRemaining', {
      template: function (id) { return { ID: id, REMAINING: UI.text('STORYBOARD.REMAINING') }; },
      init: function () {
        var self = this;
        this.bundle(C.MODEL_PUBLISH_MUSIC, function (b) { self.music = b; self.paint(); });
        this.on(C.USER_UPDATE_STORYBOARD, function (d) { self.update = d; self.paint(); });
      },
      rendered: function () { this.paint(); },
      remaining: function () {
        var t = this.music ? this.music.getCurrentTrack() : null;
        var most = 0;
        (t && Array.isArray(t.marks) ? t.marks : []).forEach(function (s) { if (Array.isArray(s)) most = Math.max(most, s.length); });
        var used = this.update ? (this.update.playable_moments || []).length : 0;
        return Math.max(0, most - used);
      },
      paint: function () { var c = this.q('.remaining--count'); if (c) c.textContent = String(this.remaining()); }
    });

    // The story's length (its saved file's) and the cuts, on the storyboard's scale: the song, then the outro.
    define('KavexUIStoryTimeline', {
      init: function () {
        var self = this;
        this.bundle(C.MODEL_PUBLISH_MUSIC, function (b) { self.music = b; self.paint(); });
        this.bundle(C.PLAYER_READY, function (b) { self.player = b; self.paint(); });
        this.on(C.USER_UPDATE_STORYBOARD, function (d) { self.update = d; self.paint(); });
        this.on(C.USER_CLOSE_BUMPERS, function () { self.paint(); });
      },
      rendered: function () { this.paint(); },
      paint: function () {
        var t = this.music ? this.music.getCurrentTrack() : null;
        var song = t ? num(t.duration_seconds, 0) : 0;
        var d = this.update;
        var playable = d ? (d.playable_moments || []).map(String) : [];
        // An empty storyboard makes no story: it lasts 0:00.
        var story = playable.length === 0 ? 0 : this.player && this.player.getStoryDuration ? this.player.getStoryDuration() : song;
        var length = this.q('.timeline--length');
        if (length) length.textContent = t ? UI.formatLength(story) : '';
        var cuts = this.q('.timeline--cuts');
        if (!cuts) return;
        cuts.textContent = '';
        var whole = song + storyOutroSeconds();
        if (!d || !(song > 0)) return;
        (d.moments || []).forEach(function (m) {
          if (playable.indexOf(String(m.id)) < 0 || !m.timing) return;
          var cut = UI.element('span', 'timeline--cut');
          cut.style.left = (clamp01(m.timing.in_time / whole) * 100) + '%';
          cuts.appendChild(cut);
        });
      }
    });

    define('KavexUIStoryWaveform', {
      init: function () {
        var self = this;
        this.asked = null;
        this.bundle(C.MODEL_PUBLISH_MUSIC, function (b) { self.music = b; });
        this.on(C.USER_CHANGE_TRACK, function (d) { self.ask(d && d.song_id); });
        this.on(C.MODEL_UPDATE_WAVEFORM, function (w) { self.waveform = w; self.paint(w); });
        this.on(C.USER_CLOSE_BUMPERS, function () { self.paint(self.waveform); });
        this.on(C.MODEL_SET_PLAYHEAD, function (d) { if (d) self.moveHead(d.position); });
        // An empty storyboard leaves no play head where a cleared preview stopped.
        this.on(C.USER_UPDATE_STORYBOARD, function (d) { if (!d || (d.playable_moments || []).length === 0) self.moveHead(0); });
      },
      moveHead: function (position) {
        var head = this.q('.waveform--playhead');
        if (head) head.style.left = (clamp01(position) * 100) + '%';
      },
      ask: function (songId) {
        var t = this.music ? this.music.getCurrentTrack() : null;
        if (!t || songId === undefined) return;
        var key = songId + ':' + t.duration_seconds;
        if (this.asked === key) return;
        this.asked = key;
        this.music.getWaveformData({ song_id: songId, duration: Math.round(num(t.duration_seconds, 0)), sample_size: 200 });
      },
      paint: function (w) {
        var bars = this.q('.waveform--bars');
        var samples = w && Array.isArray(w.samples) ? w.samples : (w && w.samples && Array.isArray(w.samples.samples) ? w.samples.samples : []);
        if (!bars) return;
        bars.textContent = '';
        // The song's share of the storyboard's scale; the outro follows it.
        var t = this.music ? this.music.getCurrentTrack() : null;
        var song = t ? num(t.duration_seconds, 0) : 0;
        bars.style.width = song > 0 ? (song / (song + storyOutroSeconds()) * 100) + '%' : '';
        var top = samples.reduce(function (a, b) { return Math.max(a, Math.abs(num(b, 0))); }, 0) || 1;
        samples.forEach(function (s) {
          var bar = UI.element('span', 'waveform--bar');
          bar.style.height = Math.round(Math.abs(num(s, 0)) / top * 100) + '%';
          bars.appendChild(bar);
        });
      }
    });

    // ---- the action bar

    // The length chosen is the user's; the label shows the length the song plays, which is another when the
    // song has no track of the chosen length, and the menu offers only the lengths the song has.
    define('KavexUIStoryDurationButton', {
      template: function (id) { return { ID: id, SECONDS: UI.text('ACTIONS.SECONDS') }; },
      init: function () {
        var self = this;
        this.duration = state().get('selected_duration');
        this.music = null;
        this.on(C.USER_CHANGE_DURATION, function (d) { if (d && num(d.duration, 0) > 0) { self.duration = num(d.duration, 30); self.paint(); } });
        this.on(C.USER_RESET, function (d) { if (d && d.confirmed === true && d.storyboard_only !== true) { self.duration = C.DEFAULT_DURATION; self.paint(); } });
        this.bundle(C.MODEL_PUBLISH_MUSIC, function (b) { self.music = b; self.paint(); });
      },
      rendered: function () {
        var self = this;
        var list = this.q('.duration--choices');
        if (list) {
          list.textContent = '';
          C.DURATIONS.forEach(function (s) {
            var item = UI.element('li', 'duration--choice', s + ' ' + UI.text('ACTIONS.SECONDS'));
            item.setAttribute('data-seconds', String(s));
            item.addEventListener('click', function (e) {
              e.preventDefault();
              if (!item.classList.contains('is-disabled')) self.choose(s);
            });
            list.appendChild(item);
          });
          list.appendChild(UI.element('li', 'duration--note', UI.text('ACTIONS.LENGTH_UNAVAILABLE')));
        }
        this.click('.duration--current', function () { var l = this.q('.duration--choices'); if (l) l.classList.toggle('is-open'); });
        this.paint();
      },
      choose: function (seconds) {
        var l = this.q('.duration--choices');
        if (l) l.classList.remove('is-open');
        if (seconds === this.duration) return;
        ZMR.publish(C.USER_CHANGE_DURATION, { duration: seconds, previous_duration: this.duration });
      },
      paint: function () {
        var lengths = this.music && this.music.getStoryLengths ? this.music.getStoryLengths() : [];
        var played = this.music && this.music.getStoryLength ? this.music.getStoryLength() : null;
        var c = this.q('.duration--current');
        if (c) c.textContent = (played || this.duration) + ' ' + UI.text('ACTIONS.SECONDS');
        var missing = 0;
        Array.prototype.forEach.call(this.qa('.duration--choice'), function (item) {
          var off = lengths.length > 0 && lengths.indexOf(Number(item.getAttribute('data-seconds'))) < 0;
          item.classList.toggle('is-disabled', off);
          if (off) { item.setAttribute('title', UI.text('ACTIONS.LENGTH_UNAVAILABLE')); missing++; }
          else item.removeAttribute('title');
        });
        var note = this.q('.duration--note');
        if (note) note.style.display = missing > 0 ? '' : 'none';
      }
    });

    UI.button(ns, 'KavexUIStoryMusicButton', 'ACTIONS.CHANGE_MUSIC', function () {
      if (!this.hasMoments) { ZMR.publish(C.USER_NO_MOMENTS, {}); return; }
      ZMR.publish(C.USER_SELECT_TRACK, { view: C.VIEW_MUSIC, origin: 'KavexUIStoryMusicButton' });
    }, { init: function () {
      var self = this;
      this.hasMoments = false;
      this.on(C.USER_UPDATE_STORYBOARD, function (d) { self.hasMoments = !!d && (d.moments || []).length > 0; });
    } });

    UI.button(ns, 'KavexUIStoryBumpersButton', 'ACTIONS.OUTROS', function () { ZMR.publish(C.USER_OPEN_BUMPERS, {}); });

    // Plays or stops the story. The model asks it to toggle (menu) or to show the end of a preview.
    define('KavexUIStoryPreviewButton', {
      template: function (id) { return { ID: id, PREVIEW: UI.text('ACTIONS.PREVIEW'), STOP: UI.text('ACTIONS.STOP') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.playing = false;
        this.playable = 0;
        this.on(C.USER_UPDATE_STORYBOARD, function (d) { self.playable = d ? (d.playable_moments || []).length : 0; self.paint(); });
        this.on(C.USER_PREVIEW_STORYBOARD, function () { self.playing = self.playable > 0; self.paint(); });
        this.on(C.USER_PAUSE_STORYBOARD, function () { self.playing = false; self.paint(); });
        this.on(C.MODEL_PAUSE_STORYBOARD, function (d) {
          if (d && d.reason === 'menu') self.onClick();
          else if (self.playing) ZMR.publish(C.USER_PAUSE_STORYBOARD, {});
        });
      },
      rendered: function () { this.paint(); },
      paint: function () {
        var el = this.domElement();
        if (!el) return;
        el.classList.toggle('is-playing', this.playing);
        el.classList.toggle('is-disabled', this.playable === 0);
      },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (this.playing) ZMR.publish(C.USER_PAUSE_STORYBOARD, {});
        else if (this.playable > 0) ZMR.publish(C.USER_PREVIEW_STORYBOARD, {});
      }
    });

    UI.button(ns, 'KavexUIStorySaveButton', 'ACTIONS.SAVE', function () {
      if (this.playable > 0) ZMR.publish(C.USER_START_SAVE, {});
    }, { init: function () {
      var self = this;
      this.playable = 0;
      this.on(C.USER_UPDATE_STORYBOARD, function (d) {
        self.playable = d ? (d.playable_moments || []).length : 0;
        var el = self.domElement();
        if (el) el.classList.toggle('is-disabled', self.playable === 0);
      });
    } });
  });
})(window.KavexApp, window);
