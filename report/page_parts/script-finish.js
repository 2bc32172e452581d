  // --- A batch with images that never ran or failed: how to finish it.
  var finish = isObject(data.finish) ? data.finish : {};
  var notRun = count(finish.notRun), failed = count(finish.failed);
  if (notRun || failed) {
    var told = [];
    if (notRun) told.push(notRun + (notRun === 1 ? " image" : " images") + " not run");
    if (failed) told.push(failed + (failed === 1 ? " image" : " images") + " failed");
    var command = typeof finish.command === "string" && finish.command !== "" ? finish.command : null;
    document.getElementById("incomplete-text").textContent = "This batch is incomplete: " + told.join(" and ") + ". " +
      (command ? "Finish it with:" : "Finish it by running vantrel-batch again with --update on the same input and output directories.");
    var code = document.getElementById("finish-command");
    code.textContent = command || "";
    code.hidden = !command;
    document.getElementById("incomplete").hidden = false;
  }