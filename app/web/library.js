// The page side of app/web_page.cpp's calls (what they ask of Module is set
// up by shell.html). SDL2's browser backend needs the runtime's audio-resume
// and dynamic-call helpers, pulled in here.
mergeInto(LibraryManager.library, {
  game_web_persist__deps: ['$autoResumeAudioContext', '$dynCall'],
  game_web_persist: function () {
    if (Module.persistData) Module.persistData();
  },

  game_web_open: function (address) {
    var url = UTF8ToString(address);
    // Only web addresses: anything else (javascript:, data:) is no page to open.
    var lower = url.toLowerCase();
    if (lower.indexOf('https://') !== 0 && lower.indexOf('http://') !== 0) {
      console.warn('game: not a web address, not opened: ' + url);
      return;
    }
    var tab = window.open(url, '_blank');
    if (tab) {
      tab.opener = null;
    } else if (Module.offerLink) {
      // Blocked as a pop-up: the page offers a link to tap instead.
      Module.offerLink(url);
    }
  },

  game_web_fixed_frames: function () {
    return Module.fixedFrames ? 1 : 0;
  },

  game_web_ended: function (status) {
    if (Module.persistData) Module.persistData();
    if (Module.onGameEnded) Module.onGameEnded(status);
  },
});
