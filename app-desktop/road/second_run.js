// The road's second run in the same home: the library and the setting are still there.
R.step('7 the second run');
R.until('the media library with the first run\'s media', function () { return R.page() === 'KavexCatalogPlugin' && ['KAVX0001.MP4', 'KAVX0004.JPG', 'road clip.mp4'].every(function (n) { return R.shown(R.thumb(n)); }) && !!R.medium('road story.mp4'); }, 180);
R.until('the header online', function () { return !R.has('text=Offline'); }, 60) && R.shot('07a-library-again');
R.until('the Editor button', function () { return R.has('text=Editor'); }) && R.click('text=Editor');
R.until('the sign-in page', function () { return R.page() === 'KavexLoginPlugin' && R.has('[data-login-field=username]'); }, 90);
R.type('[data-login-field=username]', '@USER@');
R.type('[data-login-field=password]', '@PASSWORD@');
R.until('Sign In enabled', function () { var b = R.find('.login--submit') || R.byText('Sign In').filter(function (e) { return e.tagName === 'BUTTON'; })[0]; return b && !b.disabled; }) && R.click(R.find('.login--submit') || R.byText('Sign In').filter(function (e) { return e.tagName === 'BUTTON'; })[0]);
R.until('signed in again', function () { return R.page() !== 'KavexLoginPlugin' && R.signedIn('Road Runner'); }, 120) && R.shot('07b-signed-in-again');
R.until('the settings button', function () { return R.has('text=Settings'); }) && R.click('text=Settings');
R.until('the setting as the first run left it', function () { var t = R.byText('Automatically play videos and photo sequences')[0]; var box = t && (t.querySelector('input') || document.getElementById(t.htmlFor)); return R.page() === 'KavexSettingsPlugin' && box && box.checked === true; }, 90) && R.shot('07c-setting-kept');
R.pass('second run');
qkavexapp.quitApp();
