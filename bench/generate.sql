-- Fills tblAttachment of a new library with @ROWS@ generated items: six kinds, 600 source
-- folders, Latin, Chinese and accented file names, twenty importing users. Each Chinese name
-- holds one of a hundred two-character words, so a word is in one name of three hundred.
-- The shell lacks the program's case-folding function that keeps the name indexes and the index
-- of folded names: they are dropped here, and the file is marked as of the first layout, so that
-- the program builds them again, as its upgrade steps, when it next opens the library.
BEGIN;
DROP TRIGGER IF EXISTS trgAttachmentNameInsert;
DROP TRIGGER IF EXISTS trgAttachmentNameUpdate;
DROP TRIGGER IF EXISTS trgAttachmentNameDelete;
DROP TABLE IF EXISTS tblAttachmentName;
DROP TRIGGER IF EXISTS trgAttachmentGramInsert;
DROP TRIGGER IF EXISTS trgAttachmentGramUpdate;
DROP TRIGGER IF EXISTS trgAttachmentGramDelete;
DROP TABLE IF EXISTS tblAttachmentGram;
DROP TABLE IF EXISTS tblGramPosition;
DROP INDEX IF EXISTS idxAttachmentFileNameFold;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < @ROWS@)
INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)
SELECT 1 + i % 6,
       CASE i % 3 WHEN 0 THEN 'lesson' || i || '.doc'
                  WHEN 1 THEN '第' || (i % 30) || '课' || substr('教案课件试卷练习作业复习讲义习题测验答案图片音频视频动画素材实验板书导学学案说课反思评价单元期中期末月考周测预习朗读听力口语写作阅读作文古诗文言词语拼音汉字数学语文英语物理化学生物历史地理政治音乐美术体育科学信息劳动班会德育心理安全健康环保几何代数函数方程概率统计电路力学光学热学细胞遗传生态地图气候朝代战争改革法律经济乐理合唱素描色彩书法篮球足球跳绳编程网络表格演示手工园艺烹饪礼仪诚信友善感恩梦想', 1 + 2 * ((i / 3) % 100), 2) || i || '.ppt'
                  ELSE 'Übung_' || i || '.pdf' END,
       '/srv/课件/年级' || (i % 12) || '/单元' || (i % 50),
       printf('2006%012d.dat', i),
       'teacher' || (i % 20)
FROM n;
COMMIT;
ANALYZE;
PRAGMA user_version = 1;
