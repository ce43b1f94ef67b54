// The music area: all songs and the recently used ones, genre and vibe filters, sampling a song, adding
// it to the story (asking first when it fits fewer moments) and going back.
(function (ZMR, global) {
  'use strict';
  var UI = global.KavexStoryUI;

  var num = ZMR.toNumber;

  ZMR.createClass('grandchild', 'KavexUIStoryMusic', function (ns) {
    var C = ns.KavexStoryConstants;
    var define = function (name, members, base) { return UI.define(ns, name, members, base); };
    var state = function () { return ns.KavexStoryState.instance(); };
    // A genre or vibe as the user's language names it; unknown ones as the catalogue writes them.
    var tagName = function (kind, tag) {
      var key = kind + '.' + String(tag).toUpperCase().replace(/[^A-Z0-9]+/g, '_');
      var t = UI.text(key);
      return t === key ? String(tag) : t;
    };

    define('KavexUIStoryTrackList', {
      template: function (id) {
        return { ID: id, ALL: UI.text('MUSIC.ALL'), RECENT: UI.text('MUSIC.RECENT'), EMPTY_RECENT: UI.text('MUSIC.EMPTY_RECENT'),
          ALL_TAGS: UI.text('MUSIC.ALL_TAGS') };
      },
      init: function () {
        var self = this;
        this.tab = 'all';
        this.filter = null;
        this.rows = {};
        this.serial = 0;
        this.bundle(C.MODEL_PUBLISH_MUSIC, function (b) { self.music = b; self.render(); });
        this.on(C.USER_SELECT_TAG, function (d) {
          if (!d || d.filtered_track_ids === undefined) return;
          self.filter = { ids: d.filtered_track_ids.map(String), tag: d.filtered_by_tag };
          self.render();
        });
        // Opening the music area shows the story's song as it is now.
        this.on(C.USER_SELECT_TRACK, function (d) { if (d && d.view === C.VIEW_MUSIC) self.render(); });
        this.on(C.USER_CLICKED_ALL_TRACKS, function () { self.setTab('all'); });
        this.on(C.USER_CLICKED_RECENT_TRACKS, function () { self.setTab('recent'); });
      },
      rendered: function () {
        this.click('.tracks--tab-all', function () { ZMR.publish(C.USER_CLICKED_ALL_TRACKS, {}); });
        this.click('.tracks--tab-recent', function () { ZMR.publish(C.USER_CLICKED_RECENT_TRACKS, {}); });
        this.click('.tracks--clear-filter', function () { this.filter = null; this.render(); });
        this.render();
      },
      setTab: function (tab) { this.tab = tab; this.filter = null; this.render(); },
      ids: function () {
        if (!this.music) return [];
        var ids = this.tab === 'recent' ? this.music.getRecentlyUsedTrackIds().slice().reverse() : this.music.getCatalogIds();
        var f = this.filter;
        return f ? ids.filter(function (id) { return f.ids.indexOf(String(id)) >= 0; }) : ids;
      },
      render: function () {
        var self = this;
        var list = this.q('.tracks--list');
        if (!list || !this.music) return;
        this.qa('.tracks--tab-all, .tracks--tab-recent').forEach(function (t) {
          t.classList.toggle('is-active', t.classList.contains('tracks--tab-' + self.tab));
        });
        var filterRow = this.q('.tracks--filter');
        if (filterRow) {
          filterRow.style.display = this.filter ? '' : 'none';
          var name = this.q('.tracks--filter-name');
          if (name && this.filter) name.textContent = String(this.filter.tag || '');
        }
        var ids = this.ids();
        var empty = this.q('.tracks--empty');
        if (empty) empty.style.display = this.tab === 'recent' && ids.length === 0 ? '' : 'none';
        Object.keys(this.rows).forEach(function (id) {
          var el = self.rows[id].domElement();
          if (el) el.style.display = ids.indexOf(id) >= 0 ? '' : 'none';
        });
        ids.forEach(function (id) {
          var row = self.rows[id];
          if (!row) {
            row = self.appendChildMoleculeToElement(self.id() + '-t' + (self.serial++), 'KavexUIStoryTrack', '.tracks--list');
            if (!row) return;
            self.rows[id] = row;
            row.setSong(self.music.getCatalogItem(id));
          }
          row.paint();
          var el = row.domElement();
          el.style.display = '';
          list.appendChild(el);
        });
      }
    });

    // One song: a click on its row samples it and selects it for "Add to Video"; the story's song is marked.
    define('KavexUIStoryTrack', {
      template: function (id) { return { ID: id, PLAY: UI.text('MUSIC.PLAY'), STOP: UI.text('MUSIC.STOP'),
        DOWNLOADING: UI.text('MUSIC.DOWNLOADING'), CURRENT: UI.text('MUSIC.CURRENT') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.song = null;
        this.playing = false;
        this.selected = false;
        this.on(C.USER_CHANGE_TRACK, function (d) {
          var sample = !!d && d.is_active === true && d.add_to_video !== true;
          var mine = !!d && !!self.song && String(d.song_id) === String(self.song.id);
          self.playing = sample && mine;
          if (sample) self.selected = mine;
          else if (d && d.add_to_video === true) self.selected = false;
          self.paint();
        });
        this.on(C.USER_SELECT_TRACK, function (d) { if (d && d.cancel === true) { self.selected = false; self.paint(); } });
        this.on(C.MODEL_MUSIC_PREVIEW_STOPPED, function () { self.playing = false; self.paint(); });
        this.on(C.MODEL_UPDATE_SONG, function (d) {
          if (d && self.song && String(d.song_id) === String(self.song.id) && d.song) { self.song = d.song; self.paint(); }
        });
      },
      setSong: function (song) { this.song = song; this.paint(); },
      sample: function () {
        if (!this.song) return;
        ZMR.publish(C.USER_SELECT_TRACK, { catalog_id: String(this.song.id), is_active: true, add_to_video: false });
      },
      // The row's own controls (play, stop, tags) act for themselves.
      onClick: function (e) {
        var t = e && e.target;
        for (; t && t !== this.domElement(); t = t.parentNode) if (t.tagName === 'A') return;
        if (e && e.preventDefault) e.preventDefault();
        this.sample();
      },
      rendered: function () {
        this.click('.track--play', this.sample);
        this.click('.track--stop', function () { ZMR.publish(C.USER_PAUSE_STORYBOARD, {}); });
        this.paint();
      },
      paint: function () {
        var s = this.song;
        if (!s) return;
        var title = this.q('.track--title');
        if (title) title.textContent = String(s.title || '');
        var tags = this.q('.track--tags');
        if (tags) {
          tags.textContent = '';
          var add = function (kind, tag) {
            if (tag === undefined || tag === null || tag === '') return;
            var link = UI.element('a', 'track--tag', tagName(kind, tag));
            link.setAttribute('href', '#');
            link.addEventListener('click', function (e) {
              e.preventDefault();
              ZMR.publish(C.USER_SELECT_TAG, { tag: tagName(kind, tag), en_tag: String(tag) });
            });
            tags.appendChild(link);
          };
          add('GENRES', s.genre);
          (Array.isArray(s.vibes) ? s.vibes : []).forEach(function (v) { add('VIBES', v); });
        }
        var el = this.domElement();
        if (el) {
          var current = String(state().get('selected_song_id')) === String(s.id);
          el.classList.toggle('is-selected', this.selected);
          el.classList.toggle('is-current', current);
          var row = this.q('.track');
          if (row) row.setAttribute('aria-selected', this.selected ? 'true' : 'false');
          el.classList.toggle('is-playing', this.playing);
          el.classList.toggle('is-downloading', num(s.download_state, 0) === 1);
        }
      }
    });

    // "Add to Video" after a song was sampled; asks first when the song fits fewer moments than the story has.
    // Undoing the choice is the music model's: it holds the undo entry and publishes the previous song again.
    define('KavexUIStoryMusicViewAdd', {
      template: function (id) { return { ID: id, LABEL: UI.text('MUSIC.ADD') }; },
      events: ['click'],
      init: function () {
        var self = this;
        this.sampled = null;
        this.hidden = 0;
        this.on(C.USER_CHANGE_TRACK, function (d) {
          if (d && d.is_active === true && d.add_to_video !== true) self.sampled = String(d.song_id);
          self.paint();
        });
        this.on(C.STORYBOARD_HIDE_EXTRA, function (d) { self.hidden = d ? num(d.hiddenMomentsCount, 0) : 0; });
        this.on(C.USER_CONFIRMED_CHANGE_SONG, function () { self.add(); });
        this.on(C.USER_SELECT_TRACK, function (d) { if (d && (d.cancel === true || d.add_to_video === true)) { self.sampled = null; self.paint(); } });
      },
      rendered: function () { this.paint(); },
      paint: function () { var el = this.domElement(); if (el) el.classList.toggle('is-disabled', this.sampled === null); },
      onClick: function (e) {
        if (e && e.preventDefault) e.preventDefault();
        if (this.sampled === null) return;
        if (this.hidden > 0) ZMR.publish(C.CONFIRM_CHANGE_SONG, { hiddenMomentsCount: this.hidden });
        else this.add();
      },
      add: function () {
        if (this.sampled === null) return;
        var song = this.sampled;
        // The sample stops at once: the song change that ends it may wait for the music service's template.
        ZMR.publish(C.USER_PAUSE_STORYBOARD, {});
        ZMR.publish(C.USER_SELECT_TRACK, { view: C.VIEW_EDIT, catalog_id: song, previous_catalog_id: state().get('selected_song_id'),
          add_to_video: true, from_click: true, is_undo: false });
      }
    });

    define('KavexUIStoryConfirmSongChangeModal', {
      template: function (id) {
        return { ID: id, HEADER: UI.text('DIALOGS.SURE'), CANCEL: UI.text('DIALOGS.CANCEL'), OK: UI.text('DIALOGS.CONTINUE') };
      },
      init: function () {
        var self = this;
        this.on(C.CONFIRM_CHANGE_SONG, function (d) { self.ask(d ? num(d.hiddenMomentsCount, 0) : 0); });
      },
      rendered: function () {
        this.click('.modal--ok', function () { this.close(); ZMR.publish(C.USER_CONFIRMED_CHANGE_SONG, {}); });
        this.click('.modal--cancel, .kxl-modal--close', function () { this.close(); });
      },
      ask: function (count) {
        var text = this.q('.modal--text');
        if (text) text.textContent = count === 1 ? UI.text('DIALOGS.SONG_CHANGE_ONE')
          : UI.text('DIALOGS.SONG_CHANGE_MANY', { MOMENTS: count });
        this.open();
      }
    }, 'KavexUIBaseModal');

    UI.button(ns, 'KavexUIStoryMusicViewCancel', 'MUSIC.BACK', function () {
      // As for Add to Video: the sample stops before the stored song comes back.
      ZMR.publish(C.USER_PAUSE_STORYBOARD, {});
      ZMR.publish(C.USER_SELECT_TRACK, { cancel: true, view: C.VIEW_EDIT });
    });

    define('KavexUIStoryNoMomentsModal', {
      html: 'kxUIStoryNoticeModal',
      template: function (id) { return { ID: id, HEADER: UI.text('DIALOGS.NO_MOMENTS'), TEXT: UI.text('STORYBOARD.EMPTY'),
        OK: UI.text('DIALOGS.OK') }; },
      init: function () { var self = this; this.on(C.USER_NO_MOMENTS, function () { self.open(); }); },
      rendered: function () { this.click('.modal--ok, .kxl-modal--close', function () { this.close(); }); }
    }, 'KavexUIBaseModal');
  });
})(window.KavexApp, window);
