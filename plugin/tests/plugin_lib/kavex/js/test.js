window.scriptOrigin = "resources";
