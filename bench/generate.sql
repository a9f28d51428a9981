-- Fills tblAttachment of a new library with @ROWS@ generated items: six kinds, 600 source
-- folders, Latin, Chinese and accented file names, twenty importing users.
-- The shell lacks the program's case-folding function that keeps the name index: the index is
-- dropped here and built again by the program when it next opens the library.
BEGIN;
DROP TRIGGER IF EXISTS trgAttachmentNameInsert;
DROP TRIGGER IF EXISTS trgAttachmentNameUpdate;
DROP TRIGGER IF EXISTS trgAttachmentNameDelete;
DROP TABLE IF EXISTS tblAttachmentName;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @ROWS@)
INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)
SELECT 1 + i % 6,
       CASE i % 3 WHEN 0 THEN 'lesson' || i || '.doc'
                  WHEN 1 THEN '第' || (i % 30) || '课教案' || i || '.ppt'
                  ELSE 'Übung_' || i || '.pdf' END,
       '/srv/课件/年级' || (i % 12) || '/单元' || (i % 50),
       printf('2006%012d.dat', i),
       'teacher' || (i % 20)
FROM n;
COMMIT;
ANALYZE;
