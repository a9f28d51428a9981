-- The rows of generate.sql for a library on a PostgreSQL server (psql -v rows=N). The server
-- keeps its indexes itself, so they are dropped for the insert and made again after it.
\set ON_ERROR_STOP on
DROP INDEX idxAttachmentNameTrgm, idxAttachmentUserTrgm, idxAttachmentFolderTrgm, idxAttachmentFileNameFold,
  idxAttachmentNameGrams, idxAttachmentFolderFold;
INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)
SELECT 1 + i % 6,
       CASE i % 3 WHEN 0 THEN 'lesson' || i || '.doc'
                  WHEN 1 THEN '第' || (i % 30) || '课' || substr('教案课件试卷练习作业复习讲义习题测验答案图片音频视频动画素材实验板书导学学案说课反思评价单元期中期末月考周测预习朗读听力口语写作阅读作文古诗文言词语拼音汉字数学语文英语物理化学生物历史地理政治音乐美术体育科学信息劳动班会德育心理安全健康环保几何代数函数方程概率统计电路力学光学热学细胞遗传生态地图气候朝代战争改革法律经济乐理合唱素描色彩书法篮球足球跳绳编程网络表格演示手工园艺烹饪礼仪诚信友善感恩梦想', 1 + 2 * ((i / 3) % 100), 2) || i || '.ppt'
                  ELSE 'Übung_' || i || '.pdf' END,
       '/srv/课件/年级' || (i % 12) || '/单元' || (i % 50),
       '2006' || lpad(i::text, 12, '0') || '.dat',
       'teacher' || (i % 20)
FROM generate_series(1, :rows) AS i;
CREATE INDEX idxAttachmentFileNameFold ON tblAttachment USING hash (lumora_fold(FileName));
CREATE INDEX idxAttachmentNameTrgm ON tblAttachment USING gin (FileNameFold gin_trgm_ops);
CREATE INDEX idxAttachmentNameGrams ON tblAttachment USING gin (lumora_grams(FileNameFold));
CREATE INDEX idxAttachmentFolderFold ON tblAttachment USING hash (FolderNameFold);
CREATE INDEX idxAttachmentUserTrgm ON tblAttachment USING gin (CurrentUserFold gin_trgm_ops);
CREATE INDEX idxAttachmentFolderTrgm ON tblAttachment USING gin (FolderNameFold gin_trgm_ops);
ANALYZE tblAttachment;
