  // A job that the batch ended when it was stopped: no problem, and no image
  // that failed, but one that runs again when the batch is finished. Told by
  // the summary's own flag beside the status, since a problem report may
  // give its status any text.
  function isInterrupted(status, flags) {
    return status === "interrupted" && flags === "not-run";
  }
  function statusText(status, flags) {
    return isInterrupted(status, flags) ? "interrupted \u2014 will run again" : asText(status);
  }
