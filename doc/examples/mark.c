#include <stdio.h>
#include <tessik/tessik.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  tessik_open_options options;
  tessik_open_options_init(&options);
  options.update = 1;
  options.wait = TESSIK_WAIT_AT_MOST; /* another program's lock: 5 s at most */
  options.wait_ms = 5000;
  tessik_file_error error;
  tessik_file_error_init(&error);
  tessik_file* file;
  if (tessik_open(argv[1], &options, &file, &error) < 0) {
    fprintf(stderr, "%s\n", error.message);
    return 1;
  }
  /* One open and one lock for the scan and the change. */
  tessik_scan_result scan;
  tessik_scan_result_init(&scan);
  int status = tessik_file_scan(file, &scan, NULL);
  /* Torn CRCs are counted apart, in crc_torn, and do not stop the run: the change sets them right. */
  if (status == 0 && scan.crc_wrong > 0) {
    fprintf(stderr, "%s: frames with a wrong CRC; left alone\n", argv[1]);
    tessik_close(file);
    return 1;
  }
  tessik_edit edit;
  tessik_edit_init(&edit);
  edit.copyright = 1; /* copyrighted */
  edit.original = 0;  /* a copy */
  if (status == 0) status = tessik_file_change(file, &edit, NULL, NULL);
  /* Fetched before tessik_close, which frees the handle and the error kept in it. */
  tessik_file_last_error(file, &error);
  if (tessik_close(file) < 0 || status < 0) {
    fprintf(stderr, "%s\n", status < 0 ? error.message : "the close failed");
    return 1;
  }
  /* Private bit and emphasis were left alone, so a first frame with only original set prints 4 ->
     8. */
  printf("flag code %d -> %d\n", scan.flag_code, status);
  return 0;
}
