// The road's first run, one statement per line for the host's script runner
// (the road test puts the page helpers' loader in front of each line and fills
// in the @NAMES@). A line that waits holds until its state comes.

// 1. An empty home: the media library; its editor asks to sign in; the sign-up form; signed in.
R.step('1 sign up');
R.until('the media library', function () { return R.page() === 'KavexCatalogPlugin' && !!R.library(); }, 180);
// The host's connectivity check reaches the cloud of the run.
R.until('the header online', function () { return !R.has('text=Offline'); }, 60) && R.shot('01a-library-empty');
R.until('the Editor button', function () { return R.has('text=Editor'); }) && R.click('text=Editor');
R.until('the sign-in page', function () { return R.page() === 'KavexLoginPlugin' && R.has('[data-login-field=username]'); }, 90) && R.shot('01b-sign-in-page');
R.click('text=Join now');
R.until('the sign-up form', function () { return R.has('[data-signup-field=username]'); });
R.type('[data-signup-field=username]', '@USER@');
R.type('[data-signup-field=first_name]', 'Road');
R.type('[data-signup-field=last_name]', 'Runner');
R.type('[data-signup-field=password]', '@PASSWORD@');
R.type('[data-signup-field=password_confirm]', '@PASSWORD@');
R.check('[data-signup-field=agree]', true);
R.until('Create Account enabled', function () { var b = R.find('text=Create Account'); return b && !b.disabled; }) && R.shot('01c-sign-up-form');
R.click('text=Create Account');
R.until('the media library signed in', function () { return R.page() === 'KavexCatalogPlugin' && !!R.library() && R.signedIn('Road Runner'); }, 120) && R.shot('01d-signed-in');

// 2. The camera card folder imported: its clips, photo and burst in the library.
R.step('2 import the card');
qkavexapp.setTestWatchFolder('@CARD@');
R.click('text=Import Media');
R.until('the import dialog', function () { return R.has('text=Add Folder'); }) && R.click('text=Add Folder');
R.until('the card folder in the dialog', function () { return R.byText('Save').some(R.shown) && R.reads('@CARD@'); }) && R.shot('02a-import-dialog');
R.click(R.byText('Save').filter(R.shown)[0]);
R.until('the card media in the library', function () { return ['KAVX0001.MP4', 'KAVX0002.MP4', 'KAVX0003.MP4', 'KAVX0004.JPG'].every(function (n) { return R.thumb(n); }); }, 180);
R.until('the burst as one photo group', function () { return R.library().allRecords().some(function (m) { return m.type === 'burst' && R.find('[data-zemi="' + m.zemi + '"]'); }); }) && R.shot('02b-library-card');

// 3. A clip in the player: playing, paused, a frame on, trimmed and saved.
R.step('3 the player');
R.doubleClick(R.thumb('KAVX0003.MP4'));
R.until('the player with the clip', function () { var p = R.models().player; return R.page() === 'KavexPlayerPlugin' && p && p.source && /KAVX0003\.MP4$/.test(p.source.path || '') && !!p.playlist; }, 120);
R.until('the clip playing', function () { var p = R.models().player; if (p.playSpeed === 0 && !R.started) { R.started = true; R.click('text=Play'); } return p.playSpeed !== 0 && p.location > 0.05; }, 60) && R.shot('03a-playing');
R.click('text=Pause');
R.until('the clip paused', function () { var f = KavexEditPlayer.GetFrameIndexPlayheadLocation(); if (R.models().player.playSpeed !== 0 || R.pausedAt !== f) { R.pausedAt = f; return false; } return true; });
R.click('text=Next frame');
R.until('one frame on', function () { return KavexEditPlayer.GetFrameIndexPlayheadLocation() === R.pausedAt + 1; }) && R.shot('03b-paused-a-frame-on');
R.record('modelCompletedClipSave'); R.record('modelClipFailed');
R.click('text=Clip');
R.until('the clip box', function () { var p = R.models().player; return p.trimMode && !!p.edit; });
// The clip box dragged to 0.5 s - 2.0 s.
KavexApp.publish('userSetEditPoints', { point_in: 0.5, duration: 1.5 }, true);
R.until('the trim', function () { var e = R.models().player.edit; return e && e.point_in === 0.5 && e.duration === 1.5; }) && R.shot('03c-trimmed');
R.click('text=Save clip');
R.until('the save dialog', function () { return location.hash === '#clip-save-modal' && R.has('#clip-save input[type=text], #clip-save input:not([type])'); }, 60);
R.type('#clip-save input[type=text], #clip-save input:not([type])', 'road clip');
R.click(R.byText('Save', document.querySelector('#clip-save')).filter(R.shown)[0]);
R.until('the clip saved', function () { if (R.last('modelClipFailed')) R.fail('the clip save failed: ' + JSON.stringify(R.last('modelClipFailed'))); return !!R.last('modelCompletedClipSave'); }, 300) && R.shot('03d-clip-saved');
R.until('the save dialog closed', function () { var close = R.find('text=Close', document.getElementById('clip-save-modal')); if (R.shown(close)) R.click(close); return location.hash !== '#clip-save-modal'; });

// 4. Three clips in the storyteller with the default song: previewed and saved, then among the edits.
R.step('4 the storyteller');
R.until('the Back button', function () { return R.has('text=Back'); }) && R.click('text=Back');
R.until('the library again', function () { return R.page() === 'KavexCatalogPlugin' && !!R.thumb('KAVX0001.MP4'); }, 60);
R.click(R.thumb('KAVX0001.MP4'));
R.click(R.thumb('KAVX0002.MP4'), 0.5, 0.5, { ctrl: true });
R.click(R.thumb('KAVX0003.MP4'), 0.5, 0.5, { ctrl: true });
R.until('three clips selected', function () { return R.library().selectedMedia.length === 3; }) && R.click('text=Editor');
R.until('the storyteller with the clips and the song', function () { var m = R.models(); return R.page() === 'KavexStoryPlugin' && m.story && Object.keys(m.story.metadata).length === 3 && m.music && !!m.music.track; }, 180);
R.until('the first-time dialog', function () { return R.has('text=SKIP'); }, 60) && R.click('text=SKIP');
R.until('the first-time dialog closed', function () { return !R.has('text=SKIP'); });
R.until('the song ready', function () { return R.models().music.track.duration_seconds > 0; }) && R.shot('04a-storyteller');
R.click('.source-bin--rows > :nth-child(1) .source-item--thumbs', 0.55, 0.5);
R.until('one moment', function () { return R.models().storyboard.result.playable_moments.length === 1; }, 30) && R.click('.source-bin--rows > :nth-child(2) .source-item--thumbs', 0.6, 0.5);
R.until('two moments', function () { return R.models().storyboard.result.playable_moments.length === 2; }, 30) && R.click('.source-bin--rows > :nth-child(3) .source-item--thumbs', 0.65, 0.5);
R.until('three moments', function () { return R.models().storyboard.result.playable_moments.length === 3; }, 30) && R.shot('04b-three-moments');
R.record('modelSetPlayhead'); R.click('text=preview');
R.until('the preview playing', function () { var l = R.seen.modelSetPlayhead; return l.length >= 3 && JSON.stringify(l[0]) !== JSON.stringify(l[l.length - 1]); }, 60) && R.shot('04c-preview');
R.until('the preview stopped', function () { if (R.has('text=Stop')) R.click('text=Stop'); return R.has('text=preview'); });
R.record('modelCompletedClipSave'); R.record('modelClipFailed');
R.click('text=Save video');
R.until('the save dialog', function () { return location.hash === '#clip-save-modal' && R.has('#clip-save input[type=text], #clip-save input:not([type])'); }, 120);
R.type('#clip-save input[type=text], #clip-save input:not([type])', 'road story');
R.click(R.byText('Save', document.querySelector('#clip-save')).filter(R.shown)[0]);
R.until('the story saved', function () { if (R.last('modelClipFailed')) R.fail('the story save failed: ' + JSON.stringify(R.last('modelClipFailed'))); return !!R.last('modelCompletedClipSave') || R.page() !== 'KavexStoryPlugin'; }, 300);
R.until('the story among the edits', function () { var l = R.library(); return R.page() === 'KavexCatalogPlugin' && l && l.current_view === 'vestra_exports' && !!R.thumb('road story.mp4'); }, 120) && R.shot('04d-story-in-edits');

// 5. The story shared to the cloud as a private link; the sync marks it uploaded.
R.step('5 share');
R.rightClick(R.thumb('road story.mp4'));
R.until('the context menu', function () { return R.has('text=Share'); }) && R.click('text=Share');
R.until('the share dialog', function () { return R.has('text=PRIVATE LINK'); }) && R.click('text=PRIVATE LINK');
R.until('NEXT enabled', function () { var b = R.find('text=NEXT'); return b && !b.disabled; }) && R.click('text=NEXT');
R.until('the link title', function () { return R.has('.share--link-title') || R.has('input[maxlength]'); }, 60);
R.type(R.has('.share--link-title') ? '.share--link-title' : 'input[maxlength]', 'road story');
R.click(R.byText('Save').filter(R.shown)[0]) && R.shot('05a-sharing');
R.until('the private link', function () { var u = R.find('input[readonly]'); return R.has('text=DONE') && u && /^https:/.test(u.value); }, 300) && R.shot('05b-link-ready');
R.click('text=DONE');
R.until('the story marked uploaded by the sync', function () { return R.sh("test \"$(sqlite3 -cmd '.timeout 5000' '@MEDIA_DB@' \"SELECT CAST(u.upload_status AS INTEGER) & 2 FROM media_uploaded u JOIN media m ON m.media_id = u.media_id WHERE m.filename LIKE '%/road story.mp4'\")\" = 2"); }, 180) && R.shot('05c-uploaded');

// 6. Settings: one changed; signed out; the run ends.
R.step('6 settings and sign-out');
R.until('the settings button', function () { return R.has('text=Settings'); }) && R.click('text=Settings');
R.until('the settings page', function () { return R.page() === 'KavexSettingsPlugin' && R.has('text=Automatically play videos and photo sequences'); }, 90) && R.shot('06a-settings');
R.click('text=Automatically play videos and photo sequences');
R.until('the setting saved', function () { return R.sh("jq -e '.AutoPlayVideos == true' '@SETTINGS_FILE@'"); }, 60) && R.shot('06b-setting-changed');
R.click('text=Road Runner');
R.click('text=Sign Out');
R.until('signed out', function () { return !R.signedIn('Road Runner'); }, 90) && R.shot('06c-signed-out');
R.pass('first run');
qkavexapp.quitApp();
