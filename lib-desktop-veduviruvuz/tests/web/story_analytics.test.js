'use strict';
// The storyteller's usage events, as the host's analytics channel receives them.
const test = require('node:test');
const assert = require('node:assert');
const { storyPage, openedStory, media, song, MEDIA, plain, eq, moment } = require('./story_harness');

const events = (page, type) => page.analytics().filter((e) => e.event_type === type);
const strip = (e) => { const o = plain(e); delete o.event_action_ts; delete o.session_id; return o; };

// Durations are the media's as the storyboard uses them: a photo lasts a second, a burst of 30 at 2 per second 15.
test('opening: the session the media library passes on, and what was opened', async () => {
  const records = [media({ guid: 'v', duration: 10, file_size: 100 }), media({ guid: 'c', subtype: 'chaptered', duration: 20, file_size: 300 }),
    media({ guid: 'x', subtype: 'export', duration: 31, file_size: 200 }),
    media({ guid: 'p', type: 'photo', subtype: 'still', file_path: MEDIA.photo, file_size: 50, frame_rate: 0 }),
    media({ guid: 'b', type: 'photo', subtype: 'burst', item_count: 30, file_path: MEDIA.sequence, file_size: 900 }),
    media({ guid: 'e', type: 'photo', subtype: 'export', file_path: MEDIA.photo, file_size: 70, frame_rate: 0 })];
  const page = await storyPage();
  page.addSongs(song(1, { item: { default: true } }));
  page.addMedia(...records);
  page.start();
  page.open({ uuid: 'from-the-library', media: records.map((r) => r.guid) });
  const [open] = events(page, 'open_finish');
  eq(open.session_id, 'from-the-library');
  eq(strip(open), { event_category: 'veduviruvuz', event_type: 'open_finish', files_added_count_metric: '6',
    files_added_total_bytes_metric: '1620', files_added_average_duration_metric: '13', files_added_max_duration_metric: '31',
    files_added_min_duration_metric: '1', files_added_total_duration_metric: '78', files_added_max_bytes_metric: '900',
    files_added_min_bytes_metric: '50', total_pictures_metric: 1, total_videos_metric: 1, total_burst_metric: 1,
    total_video_time_lapse_metric: 0, total_time_lapse_metric: 0, total_chapter_video_metric: 1, total_looping_video_metric: 0,
    total_clips_metric: 0, total_edits_metric: 0, total_exports_metric: 1, total_extracts_metric: 1, error_text: '' });

  const none = await storyPage();
  none.start();
  none.open({ media: [] });
  eq([events(none, 'open_finish')[0].files_added_count_metric, events(none, 'open_finish')[0].error_text], ['0', 'Invalid file(s).']);
});

test('previews: the song, its length as m:ss, how much played, from where', async () => {
  const songs = [song(1, { item: { default: true, title: 'Seventy-five' }, tracks: { 75: [[30], [20, 50]] } }),
    song(2, { item: { title: 'Sixty-five' }, tracks: { 65: [[30], [20, 50]] } })];
  const page = await openedStory({ songs, storage: { veduviruvuz_state: JSON.stringify({ selected_duration: 60 }) } });
  page.publish('userAddMoment', moment('a', 0.5));
  page.publish('userPreviewStoryboard', {});
  page.publish('modelSetPlayhead', { position: 0.75, reset: false });
  page.publish('userPauseStoryboard', {});
  page.settle(5);
  eq(strip(events(page, 'preview').pop()), { event_category: 'veduviruvuz', event_type: 'preview', action_origin_id: 'preview_button',
    music_title_text: 'Seventy-five', music_duration_text: '1:15', music_percentage_played_metric: '75%', moments_count_metric: 1 });

  // A sample in the music list, stopped on the recent tab.
  page.publish('userSelectTrack', { view: 'music' });
  page.publish('userClickedRecentTracks', {});
  page.publish('userSelectTrack', { catalog_id: '2', is_active: true, add_to_video: false });
  page.settle(10);
  page.publish('modelSetPlayhead', { position: 0.5 });
  page.publish('userPauseStoryboard', {});
  page.settle(5);
  const sample = events(page, 'preview').pop();
  eq([sample.action_origin_id, sample.music_title_text, sample.music_duration_text, sample.music_percentage_played_metric],
    ['recently_added_tab', 'Sixty-five', '1:05', '50%']);
  eq(events(page, 'music_tab_pageview').length + events(page, 'recently_added_pageview').length, 2);

  page.publish('userSelectTag', { tag: 'Fels', en_tag: 'Rock' });
  page.publish('userSelectTrack', { view: 'edit', catalog_id: '2', previous_catalog_id: '1', add_to_video: true, from_click: true });
  page.settle(10);
  page.publish('userResetVeduviruvuz', { confirmed: true, storyboard_only: true });
  page.publish('userViewMedia', { target: 'KavexCatalogPlugin', referer: 'KavexUIHeaderMediaEditorToggle' });
  page.publish('userViewTutorials', {});
  page.settle(5);
  eq([events(page, 'sort_music').pop().music_category, strip(events(page, 'add_music_to_video').pop()),
    events(page, 'clear_story_teller_click').length, events(page, 'exit_start').pop().action_origin_id,
    events(page, 'tutorial_modal_click').pop().action_origin_id],
  ['Rock', { event_category: 'veduviruvuz', event_type: 'add_music_to_video', music_title_text: 'Sixty-five', music_duration_text: '1:05' },
    1, 'st_media_button', 'modal']);
});

test('moment states at an export: edits against the snapshot, defaults for a new moment, a bad volume', async () => {
  const records = [media({ guid: 'a', latMin: '47.1', telemetry_metadata: JSON.stringify([{ gauge_name: 'Kavex Speedometer', visible: true }]) }),
    media({ guid: 'b' })];
  // One moment stored, so the snapshot holds it when the story comes back.
  const storage = { veduviruvuz_state: JSON.stringify({ source_zemis: ['a', 'b'],
    item_moment_map: { a: [{ id: 4, position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 }] },
    moment_order: [{ id: 4, position: 0.5, frame: 600, total_frames: 1200, zemi: 'a', duration: 40 }] }) };
  const page = await openedStory({ media: records, storage });
  eq(page.models.storyboard.order, [4]);
  page.publish('userAddMoment', moment('b', 0.5));
  page.publish('userOpenMoment', { moment: 4 });
  page.models.manualEdit.bundle().slipBy(-2);
  page.publish('userChangeMomentAudioMix', { music: 0.25, source: 1 });
  page.publish('userChangeMomentImageSettings', { brightness: 50, warmth: 20 });
  page.publish('userChangeMomentFraming', { rotate: true });
  page.publish('userApplyMomentChanges', {});
  page.publish('userCloseMoment', {});
  page.publish('userSaveEdit', { title: 'Trip' });
  page.settle(5);
  const [edited, added] = events(page, 'moment_state').map(strip);
  eq(edited, { event_category: 'veduviruvuz', event_type: 'moment_state', manual_edit: true, slip_change: true,
    source_volume_change: 1, music_volume_change: 0.75, rotate_media: 90, brightness_value: 1.5, shadow_value: 1, vibrance_value: 1,
    contrast_value: 1, warmth_value: true, kavex_speedometer: 'enabled', telemetry_enabled_flag: 'true' });
  eq([added.manual_edit, added.slip_change, added.source_volume_change, added.music_volume_change, added.warmth_value,
    added.telemetry_enabled_flag, added.kavex_speedometer], [false, false, 0, 0, false, 'false', 'disabled'], 'added after the snapshot');

  // A volume that is no number is logged and counted as 0.
  page.models.story.analytics.snapshot[4].audio_mix = { music: 'loud', source: 0 };
  page.publish('userSaveEdit', { title: 'Again' });
  page.settle(5);
  eq(events(page, 'moment_state')[2].music_volume_change, 0);
  assert.ok(page.logs.some((l) => /volume change of music is not a number/.test(l)));
});
